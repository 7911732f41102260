// posix_host.cpp - the POSIX host under the device contract tables, in a temporary directory.
//
// Its files' system calls are replaced for the run by functions that bring
// about the condition a table asks for, around the system's own calls.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "contract/ContractHost.h"
#include "platform/posix/Machine.h"
#include "platform/posix/SystemCalls.h"
#include "temp_dir.h"

namespace subjsort::contract {

namespace {

// What the replaced calls do: one host at a time is under the tables.
struct Condition {
    FileFault fault = FileFault::None;
    std::uint64_t room = 0;      // bytes that writes may still take
    bool interrupted[5] = {};    // per kind of call (open, read, write, facts, other): last call interrupted
};
Condition condition;

enum CallKind { kOpenCall, kReadCall, kWriteCall, kFactsCall, kOtherCall };

// True when this call is to be interrupted: every second one of its kind.
bool InterruptNow(CallKind kind) {
    if (condition.fault != FileFault::Interrupted) return false;
    condition.interrupted[kind] = !condition.interrupted[kind];
    if (condition.interrupted[kind]) errno = EINTR;
    return condition.interrupted[kind];
}

bool Full() { return condition.fault == FileFault::DiskFull || condition.fault == FileFault::QuotaFull; }

// How many of `count` bytes a write may take now; 0 with errno set when none.
std::size_t WriteAllowance(std::size_t count) {
    if (Full()) {
        if (condition.room == 0) {
            errno = condition.fault == FileFault::DiskFull ? ENOSPC : EDQUOT;
            return 0;
        }
        return std::min<std::uint64_t>(count, condition.room);
    }
    if (condition.fault == FileFault::TakesLess) return std::max<std::size_t>(1, count / 2);
    return count;
}

int OpenAt(int directory, const char* path, int flags, mode_t mode) {
    if (InterruptNow(kOpenCall)) return -1;
    bool making = (flags & O_CREAT) != 0;
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (condition.fault == FileFault::WriteProtected && (making || writing)) {
        errno = EROFS;
        return -1;
    }
    if (condition.fault == FileFault::DirectoryFull && making) {
        errno = ENOSPC;
        return -1;
    }
    return kSystemCalls.openat(directory, path, flags, mode);
}

ssize_t Read(int descriptor, void* buffer, size_t count) {
    if (InterruptNow(kReadCall)) return -1;
    if (condition.fault == FileFault::ReadError) {
        errno = EIO;
        return -1;
    }
    if (condition.fault == FileFault::TakesLess) count = std::max<size_t>(1, count / 2);
    return kSystemCalls.read(descriptor, buffer, count);
}

ssize_t PRead(int descriptor, void* buffer, size_t count, off_t offset) {
    if (InterruptNow(kReadCall)) return -1;
    if (condition.fault == FileFault::ReadError) {
        errno = EIO;
        return -1;
    }
    if (condition.fault == FileFault::TakesLess) count = std::max<size_t>(1, count / 2);
    return kSystemCalls.pread(descriptor, buffer, count, offset);
}

ssize_t Written(ssize_t taken) {
    if (taken > 0 && Full()) condition.room -= static_cast<std::uint64_t>(taken);
    return taken;
}

ssize_t Write(int descriptor, const void* data, size_t count) {
    if (InterruptNow(kWriteCall)) return -1;
    if (condition.fault == FileFault::WriteError) {
        errno = EIO;
        return -1;
    }
    std::size_t allowed = WriteAllowance(count);
    if (allowed == 0 && count > 0) return -1;
    return Written(kSystemCalls.write(descriptor, data, allowed));
}

ssize_t PWriteV(int descriptor, const struct iovec* pieces, int count, off_t offset) {
    if (InterruptNow(kWriteCall)) return -1;
    if (condition.fault == FileFault::WriteError) {
        errno = EIO;
        return -1;
    }
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += pieces[i].iov_len;
    std::size_t allowed = WriteAllowance(total);
    if (allowed == 0 && total > 0) return -1;
    // The pieces cut to what is allowed.
    std::vector<struct iovec> cut;
    for (int i = 0; i < count && allowed > 0; ++i) {
        std::size_t length = std::min(allowed, pieces[i].iov_len);
        cut.push_back({pieces[i].iov_base, length});
        allowed -= length;
    }
    return Written(kSystemCalls.pwritev(descriptor, cut.data(), static_cast<int>(cut.size()), offset));
}

// A file's facts and its position may be interrupted too (as on FUSE or NFS).
int FStat(int descriptor, struct stat* facts) {
    if (InterruptNow(kFactsCall)) return -1;
    return kSystemCalls.fstat(descriptor, facts);
}

off_t LSeek(int descriptor, off_t offset, int whence) {
    if (InterruptNow(kFactsCall)) return -1;
    return kSystemCalls.lseek(descriptor, offset, whence);
}

int FTruncate(int descriptor, off_t length) {
    if (InterruptNow(kWriteCall)) return -1;
    if (condition.fault == FileFault::WriteError) {
        errno = EIO;
        return -1;
    }
    return kSystemCalls.ftruncate(descriptor, length);
}

// An interrupted close has closed the descriptor all the same.
int Close(int descriptor) {
    int result = kSystemCalls.close(descriptor);
    if (result == 0 && InterruptNow(kOtherCall)) return -1;
    return result;
}

constexpr SystemCalls kConditionedCalls = {OpenAt, FStat, Read, PRead, Write, PWriteV, LSeek, FTruncate, Close};

class PosixHost final : public ContractHost {
public:
    PosixHost() : platform(std::make_unique<PosixPlatform>()) {
        platform->files.directory = dir.descriptor;
        // Never the terminal the tests run in: the screen stays in memory.
        platform->terminal.device.clear();
        condition = Condition{};
        sys = kConditionedCalls;
    }
    ~PosixHost() override {
        // The text rows would go to standard error at the finish.
        platform->terminal.finished = true;
        platform.reset();
        sys = kSystemCalls;
        condition = Condition{};
    }

    Platform& Machine() override { return *platform; }

    void PutFile(const std::string& name, const std::string& bytes) override { dir.Write(name, bytes); }
    void MakeReadOnly(const std::string& name) override { chmod(dir.File(name).c_str(), 0444); }
    void PutDirectory(const std::string& name) override { mkdir(dir.File(name).c_str(), 0755); }
    bool Exists(const std::string& name) override { return dir.Exists(name); }
    std::string FileBytes(const std::string& name) override { return dir.Read(name); }
    void Meet(FileFault fault, std::uint32_t room) override {
        condition.fault = fault;
        condition.room = room;
    }

    Shown CellAt(int row, int column) override {
        const hosted::Cell& cell = platform->terminal.wanted.At(row, column);
        return Shown{cell.character, cell.attribute};
    }

    // With no terminal the host has no keyboard already.
    void RemoveKeyboard() override {}

    files_test::TempDir dir;
    std::unique_ptr<PosixPlatform> platform;
};

HostRegistration registration{"Posix", [] { return std::make_unique<PosixHost>(); }};

}  // namespace

}  // namespace subjsort::contract
