// HostFiles.cpp - the platform's file services over POSIX descriptors, in one directory.
#include "platform/posix/HostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/posix/HostPlatform.h"

namespace subjsort {

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

namespace {

// DOS error codes the host reports on its own.
constexpr std::uint8_t kPathNotFound = 3;
constexpr std::uint8_t kAccessDenied = 5;
constexpr std::uint8_t kInvalidHandle = 6;
// Codes 19 to 31 are the device conditions 0 to 12 of the critical-error
// interrupt; they are reported as device errors.
constexpr std::uint8_t kFirstDeviceCode = 19;
constexpr std::uint8_t kLastDeviceCode = 31;
// The first code that counts as any other condition.
constexpr std::uint8_t kOtherCode = 34;

// A DOS handle number is the index of its slot plus this; DOS hands out
// handle 5 first.
constexpr FileHandle kFirstHandle = 5;

// From a POSIX error to the DOS condition. One row per error number; where
// reading and writing differ, both are given.
struct ErrnoCondition {
    int error;
    std::uint8_t onRead;
    std::uint8_t onWrite;
};

constexpr ErrnoCondition kConditions[] = {
    {ENOENT, 2, 2},            // file not found
    {ENOTDIR, 3, 3},           // path not found
    {ENAMETOOLONG, 3, 3},
    {ELOOP, 3, 3},
    {EMFILE, 4, 4},            // too many open files
    {ENFILE, 4, 4},
    {EACCES, 5, 5},            // access denied
    {EPERM, 5, 5},
    {EISDIR, 5, 5},
    {ENOSPC, 5, 5},            // a full directory refuses the create
    {EDQUOT, 5, 5},
    {EBADF, 6, 6},             // invalid handle
    {ENOMEM, 8, 8},            // insufficient memory
    {EROFS, 19, 19},           // disk write-protected
    {ENXIO, 21, 21},           // drive not ready
    {ENODEV, 21, 21},
    {ENOMEDIUM, 21, 21},
    {EIO, 30, 29},             // read fault, write fault
    {ETXTBSY, 32, 32},         // sharing violation
    {EBUSY, 32, 32},
    {EAGAIN, 33, 33},          // lock violation: a mandatory lock is held
    {EDEADLK, 33, 33},
    {EEXIST, 80, 80},          // file exists
};

FileFailure FailureOfCode(std::uint8_t code) {
    FileFailure failure;
    if (code >= kFirstDeviceCode && code <= kLastDeviceCode) {
        failure.code = static_cast<std::uint8_t>(code - kFirstDeviceCode);
        failure.device = true;
    } else {
        failure.code = code;
    }
    return failure;
}

FileReply Refused(int error, FileDirection direction, std::uint16_t tag = 0) {
    FileFailure failure = FailureOfErrno(error, direction);
    return FileReply::Failure(failure.code, failure.device, tag);
}

// A write that the system stopped taking for want of room or a size limit
// is cut short, not refused.
bool IsShortWriteError(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

// Runs a system call again while a signal interrupts it.
template <typename Call>
auto Retry(std::uint64_t& calls, Call call) {
    for (;;) {
        ++calls;
        auto result = call();
        if (!(result < 0 && errno == EINTR)) return result;
    }
}

// A name holds neither a directory separator nor a NUL: only the one
// directory is ever used.
bool NameOf(ByteSpan name, std::string* path) {
    path->assign(reinterpret_cast<const char*>(name.bytes), name.length);
    return path->find('/') == std::string::npos && path->find('\0') == std::string::npos;
}

}  // namespace

FileFailure FailureOfErrno(int error, FileDirection direction) {
    for (const ErrnoCondition& row : kConditions) {
        if (row.error == error) return FailureOfCode(direction == FileDirection::Reading ? row.onRead : row.onWrite);
    }
    return FailureOfCode(kOtherCode);
}

struct HostFiles::Handle {
    int descriptor = -1;
    bool regular = false;
    bool reading = false;
    bool writing = false;
    // The file pointer of a regular file; the descriptor's own offset is
    // not used for them (every transfer names its offset).
    FileOffset position = 0;
    // Read ahead: bytes of the file from windowStart on.
    std::vector<std::uint8_t> window;
    FileOffset windowStart = 0;
    std::uint32_t windowLength = 0;
    // Gathered writes: bytes for the file from gatherStart on, and where
    // each request ends in them.
    struct Request {
        std::uint32_t end;
        std::uint16_t tag;
    };
    std::vector<std::uint8_t> gather;
    FileOffset gatherStart = 0;
    std::vector<Request> requests;
};

HostFiles::HostFiles() : directory(AT_FDCWD) { std::signal(SIGXFSZ, SIG_IGN); }

HostFiles::~HostFiles() {
    for (std::size_t slot = 0; slot < handles_.size(); ++slot) {
        if (handles_[slot]) Close(static_cast<FileHandle>(slot) + kFirstHandle);
    }
}

HostFiles::Handle* HostFiles::Find(FileHandle handle) {
    if (handle < kFirstHandle) return nullptr;
    std::size_t slot = static_cast<std::size_t>(handle - kFirstHandle);
    return slot < handles_.size() ? handles_[slot].get() : nullptr;
}

FileHandle HostFiles::Adopt(int descriptor, bool regular, bool reading, bool writing) {
    auto file = std::make_unique<Handle>();
    file->descriptor = descriptor;
    file->regular = regular;
    file->reading = reading;
    file->writing = writing;
    std::size_t slot = 0;
    while (slot < handles_.size() && handles_[slot]) ++slot;
    if (slot == handles_.size()) handles_.emplace_back();
    handles_[slot] = std::move(file);
    return static_cast<FileHandle>(slot) + kFirstHandle;
}

FileReply HostFiles::Open(ByteSpan name, OpenMode mode, FileHandle* handle) {
    std::string path;
    if (!NameOf(name, &path)) return FileReply::Failure(kPathNotFound);
    bool reading = mode != OpenMode::WriteOnly;
    bool writing = mode != OpenMode::ReadOnly;
    int access = mode == OpenMode::ReadWrite ? O_RDWR : mode == OpenMode::WriteOnly ? O_WRONLY : O_RDONLY;
    // Symbolic links are followed; nothing is ever cut at the open.
    int descriptor = Retry(systemCalls, [&] { return openat(directory, path.c_str(), access | O_CLOEXEC | O_NOCTTY); });
    if (descriptor < 0) return Refused(errno, writing ? FileDirection::Writing : FileDirection::Reading);

    struct stat facts {};
    ++systemCalls;
    if (fstat(descriptor, &facts) != 0) {
        int error = errno;
        close(descriptor);
        return Refused(error, FileDirection::Reading);
    }
    // A directory is never a file, and a file without any write permission
    // bit is read-only for everyone, root included, as DOS's attribute is.
    bool readOnly = S_ISREG(facts.st_mode) && (facts.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (S_ISDIR(facts.st_mode) || (writing && readOnly)) {
        ++systemCalls;
        close(descriptor);
        return FileReply::Failure(kAccessDenied);
    }
    *handle = Adopt(descriptor, S_ISREG(facts.st_mode), reading, writing);
    return FileReply::Success();
}

FileReply HostFiles::Create(ByteSpan name, FileHandle* handle) {
    std::string path;
    if (!NameOf(name, &path)) return FileReply::Failure(kPathNotFound);
    int descriptor = Retry(systemCalls, [&] {
        return openat(directory, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    });
    if (descriptor < 0) return Refused(errno, FileDirection::Writing);
    *handle = Adopt(descriptor, true, true, true);
    return FileReply::Success();
}

FileReply HostFiles::Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    *got = 0;
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    if (!file->reading) return FileReply::Failure(kAccessDenied);
    FileReply flushed = Flush(*file);
    if (!flushed.ok()) return flushed;
    auto* into = static_cast<std::uint8_t*>(buffer);

    if (!file->regular) {
        // A device gives what it has, as DOS's device reads do.
        ssize_t n = Retry(systemCalls, [&] { return read(file->descriptor, into, count); });
        if (n < 0) return Refused(errno, FileDirection::Reading);
        *got = static_cast<std::uint16_t>(n);
        return FileReply::Success();
    }

    std::uint32_t done = 0;
    while (done < count) {
        FileOffset windowEnd = file->windowStart + file->windowLength;
        if (file->position >= file->windowStart && file->position < windowEnd) {
            std::uint32_t offset = static_cast<std::uint32_t>(file->position - file->windowStart);
            std::uint32_t n = std::min<std::uint32_t>(count - done, file->windowLength - offset);
            std::memcpy(into + done, file->window.data() + offset, n);
            done += n;
            file->position += n;
            continue;
        }
        // Fill the window from the file pointer on.
        if (file->window.size() != windowBytes) file->window.assign(windowBytes, 0);
        file->windowStart = file->position;
        file->windowLength = 0;
        while (file->windowLength < windowBytes) {
            ssize_t n = Retry(systemCalls, [&] {
                return pread(file->descriptor, file->window.data() + file->windowLength,
                             windowBytes - file->windowLength, file->windowStart + file->windowLength);
            });
            if (n < 0) {
                int error = errno;
                if (file->windowLength > 0) break;   // keep what came; the next fill reports it
                *got = static_cast<std::uint16_t>(done);
                return Refused(error, FileDirection::Reading);
            }
            if (n == 0) break;
            file->windowLength += static_cast<std::uint32_t>(n);
        }
        if (file->windowLength == 0) break;   // the end of the file
    }
    *got = static_cast<std::uint16_t>(done);
    return FileReply::Success();
}

FileReply HostFiles::WriteThrough(Handle& file, const std::uint8_t* data, std::uint32_t count, std::uint16_t tag) {
    std::uint32_t taken = 0;
    int error = 0;
    while (taken < count) {
        ssize_t n = file.regular ? Retry(systemCalls, [&] {
            return pwrite(file.descriptor, data + taken, count - taken, file.position + taken);
        })
                                 : Retry(systemCalls, [&] { return write(file.descriptor, data + taken, count - taken); });
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        taken += static_cast<std::uint32_t>(n);
    }
    if (file.regular) file.position += taken;
    if (taken == count) return FileReply::Success();
    if (error == 0 || IsShortWriteError(error)) return FileReply::Short(tag);
    return Refused(error, FileDirection::Writing, tag);
}

FileReply HostFiles::Flush(Handle& file) {
    if (file.gather.empty()) return FileReply::Success();
    std::uint32_t size = static_cast<std::uint32_t>(file.gather.size());
    std::uint32_t taken = 0;
    int error = 0;
    while (taken < size) {
        ssize_t n = Retry(systemCalls, [&] {
            return pwrite(file.descriptor, file.gather.data() + taken, size - taken, file.gatherStart + taken);
        });
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        taken += static_cast<std::uint32_t>(n);
    }
    // What the system did not take is dropped, and the file pointer stands
    // behind what it took, as it would after the one request that was cut.
    file.position = file.gatherStart + taken;
    std::uint16_t cut = 0;
    for (const Handle::Request& request : file.requests) {
        if (request.end > taken) {
            cut = request.tag;
            break;
        }
    }
    file.gather.clear();
    file.requests.clear();
    if (taken == size) return FileReply::Success();
    if (error == 0 || IsShortWriteError(error)) return FileReply::Short(cut);
    return Refused(error, FileDirection::Writing, cut);
}

FileReply HostFiles::Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle, false, tag);
    if (!file->writing) return FileReply::Failure(kAccessDenied, false, tag);
    const auto* bytes = static_cast<const std::uint8_t*>(data);

    if (count == 0) {
        // The file's end is set at the file pointer: a regular file is cut
        // (or lengthened) there; a device has no end to set.
        FileReply flushed = Flush(*file);
        if (!flushed.ok()) return flushed;
        if (!file->regular) return FileReply::Success();
        file->windowLength = 0;
        int result = Retry(systemCalls, [&] { return ftruncate(file->descriptor, file->position); });
        if (result != 0) return Refused(errno, FileDirection::Writing, tag);
        return FileReply::Success();
    }
    if (!file->regular) return WriteThrough(*file, bytes, count, tag);

    file->windowLength = 0;   // what was read ahead may be overwritten
    if (file->gather.size() + count > gatherBytes || file->requests.size() >= gatherRequests) {
        FileReply flushed = Flush(*file);
        if (!flushed.ok()) return flushed;
    }
    if (count > gatherBytes) return WriteThrough(*file, bytes, count, tag);
    if (file->gather.empty()) {
        if (file->gather.capacity() < gatherBytes) file->gather.reserve(gatherBytes);
        file->gatherStart = file->position;
    }
    file->gather.insert(file->gather.end(), bytes, bytes + count);
    file->requests.push_back({static_cast<std::uint32_t>(file->gather.size()), tag});
    file->position += count;
    return FileReply::Success();
}

FileReply HostFiles::Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    FileReply flushed = Flush(*file);
    if (!flushed.ok()) return flushed;

    if (!file->regular) {
        int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
        off_t reached = Retry(systemCalls, [&] { return lseek(file->descriptor, offset, whence); });
        if (reached < 0) {
            // A device that has no position stays at 0, as DOS's devices do.
            if (errno != ESPIPE) return Refused(errno, FileDirection::Reading);
            reached = 0;
        }
        *position = reached;
        return FileReply::Success();
    }

    // A regular file's pointer is ours: moving it costs no system call,
    // except for finding the end.
    FileOffset base = file->position;
    if (from == SeekFrom::Start) base = 0;
    if (from == SeekFrom::End) {
        struct stat facts {};
        ++systemCalls;
        if (fstat(file->descriptor, &facts) != 0) return Refused(errno, FileDirection::Reading);
        base = facts.st_size;
    }
    if (base + offset < 0) return Refused(EINVAL, FileDirection::Reading);
    file->position = base + offset;
    *position = file->position;
    return FileReply::Success();
}

FileReply HostFiles::Length(FileHandle handle, FileOffset* length) {
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    FileReply flushed = Flush(*file);
    if (!flushed.ok()) return flushed;
    struct stat facts {};
    ++systemCalls;
    if (fstat(file->descriptor, &facts) != 0) return Refused(errno, FileDirection::Reading);
    *length = file->regular ? facts.st_size : 0;
    return FileReply::Success();
}

FileReply HostFiles::Close(FileHandle handle) {
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    FileReply flushed = Flush(*file);
    // The descriptor is gone after close whatever it answers, so an
    // interrupted close is not repeated.
    ++systemCalls;
    int result = close(file->descriptor);
    int error = errno;
    handles_[static_cast<std::size_t>(handle - kFirstHandle)].reset();
    if (!flushed.ok()) return flushed;
    if (result != 0 && error != EINTR) return Refused(error, FileDirection::Writing);
    return FileReply::Success();
}

// The platform's file services are these.
FileReply HostPlatform::Open(ByteSpan name, OpenMode mode, FileHandle* handle) { return files.Open(name, mode, handle); }
FileReply HostPlatform::Create(ByteSpan name, FileHandle* handle) { return files.Create(name, handle); }
FileReply HostPlatform::Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    return files.Read(handle, buffer, count, got);
}
FileReply HostPlatform::Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    return files.Write(handle, data, count, tag);
}
FileReply HostPlatform::Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    return files.Seek(handle, offset, from, position);
}
FileReply HostPlatform::Length(FileHandle handle, FileOffset* length) { return files.Length(handle, length); }
FileReply HostPlatform::Close(FileHandle handle) { return files.Close(handle); }

}  // namespace subjsort
