// HostFiles.cpp - the platform's file services over POSIX descriptors, in one directory.
#include "platform/posix/HostFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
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

// A large copy runs many times slower when its destination lies a few bytes
// past its source, counted within a page: the stores keep landing where the
// next loads seem to come from. That holds for the system's copies between
// the page cache and a buffer (the source's place in its page is the file
// offset's) as for memcpy. A large read in that band goes through the
// window, which stands half a page off the file's pages, so that neither of
// its two copies is in the band.
constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kWindowSkew = kPage / 2;
constexpr std::uintptr_t kAliasBand = 64;

// The most pieces that one write call takes on the systems we run on.
constexpr std::size_t kMostPieces = 1024;

bool CopiesSlowly(const void* to, std::uintptr_t from) {
    std::uintptr_t apart = (reinterpret_cast<std::uintptr_t>(to) - from) % kPage;
    return apart != 0 && apart < kAliasBand;
}

// The answer of the frequent requests that went well. The compiler builds
// an answer made field by field on the stack, a piece at a time, and then
// reads it back whole, which stalls every return until the pieces have
// landed; made from a zero word that it cannot see through, it stays in a
// register.
[[gnu::noinline]] FileReply Done() {
    std::uint64_t bits = 0;
    asm("" : "+r"(bits));
    FileReply reply;
    std::memcpy(static_cast<void*>(&reply), &bits, sizeof reply);
    return reply;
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
    // Read ahead: bytes of the file from windowStart on, at windowData
    // (inside `window`'s storage, half a page past a page boundary).
    std::vector<std::uint8_t> window;
    std::uint8_t* windowData = nullptr;
    FileOffset windowStart = 0;
    std::uint32_t windowLength = 0;
    // Gathered writes: what goes to the file from gatherStart on, as pieces
    // in order (bytes copied into `gather`, or a caller's kept bytes where
    // they lie), `pending` bytes in all, and where each request ends in them.
    struct Request {
        std::uint32_t end;
        std::uint16_t tag;
    };
    std::vector<std::uint8_t> gather;
    std::vector<struct iovec> pieces;
    std::uint32_t pending = 0;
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

[[gnu::noinline]] FileReply HostFiles::Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    // The common request of the line reads: bytes that the window holds,
    // with no write waiting. One copy and nothing else; all other requests
    // take the long way, kept apart so that this one stays short.
    Handle* file = Find(handle);
    if (file != nullptr && file->reading && file->pieces.empty()) {
        FileOffset ahead = file->position - file->windowStart;
        if (ahead >= 0 && file->windowLength != 0 && ahead + count <= file->windowLength) {
            std::memcpy(buffer, file->windowData + ahead, count);
            file->position += count;
            *got = count;
            return Done();
        }
    }
    return ReadFile(file, buffer, count, got);
}

FileReply HostFiles::ReadFile(Handle* file, void* buffer, std::uint16_t count, std::uint16_t* got) {
    *got = 0;
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    if (!file->reading) return FileReply::Failure(kAccessDenied);
    auto* into = static_cast<std::uint8_t*>(buffer);

    if (!file->pieces.empty()) {
        FileReply flushed = Flush(*file);
        if (!flushed.ok()) return flushed;
    }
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
            std::memcpy(into + done, file->windowData + offset, n);
            done += n;
            file->position += n;
            continue;
        }
        if (count - done >= directBytes && !CopiesSlowly(into + done, static_cast<std::uintptr_t>(file->position))) {
            // A large request goes straight into the caller's buffer: read
            // ahead it would only be copied once more. The window keeps
            // what it holds.
            std::uint32_t before = done;
            while (done < count) {
                ssize_t n = Retry(systemCalls, [&] {
                    return pread(file->descriptor, into + done, count - done, file->position);
                });
                if (n < 0) {
                    int error = errno;
                    if (done > before) break;   // keep what came; the next read reports it
                    *got = static_cast<std::uint16_t>(done);
                    return Refused(error, FileDirection::Reading);
                }
                if (n == 0) break;
                done += static_cast<std::uint32_t>(n);
                file->position += n;
            }
            break;
        }
        // Fill the window from the page that holds the file pointer on.
        if (file->windowData == nullptr || file->window.size() != windowBytes + kPage) {
            file->window.assign(windowBytes + kPage, 0);
            std::uintptr_t at = reinterpret_cast<std::uintptr_t>(file->window.data());
            file->windowData = file->window.data() + (kPage + kWindowSkew - at % kPage) % kPage;
        }
        FileOffset back = windowBytes >= 2 * kPage ? file->position % static_cast<FileOffset>(kPage) : 0;
        file->windowStart = file->position - back;
        file->windowLength = 0;
        while (file->windowLength < windowBytes) {
            ssize_t n = Retry(systemCalls, [&] {
                return pread(file->descriptor, file->windowData + file->windowLength,
                             windowBytes - file->windowLength, file->windowStart + file->windowLength);
            });
            if (n < 0) {
                int error = errno;
                if (file->windowLength > back) break;   // keep what came; the next fill reports it
                file->windowLength = 0;
                *got = static_cast<std::uint16_t>(done);
                return Refused(error, FileDirection::Reading);
            }
            if (n == 0) break;
            file->windowLength += static_cast<std::uint32_t>(n);
        }
        if (file->windowLength <= back) {   // the end of the file
            file->windowLength = 0;
            break;
        }
    }
    *got = static_cast<std::uint16_t>(done);
    return FileReply::Success();
}

FileReply HostFiles::WriteToDevice(Handle& file, const std::uint8_t* data, std::uint32_t count, std::uint16_t tag) {
    std::uint32_t taken = 0;
    int error = 0;
    while (taken < count) {
        ssize_t n = Retry(systemCalls, [&] { return write(file.descriptor, data + taken, count - taken); });
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        taken += static_cast<std::uint32_t>(n);
    }
    if (taken == count) return FileReply::Success();
    if (error == 0 || IsShortWriteError(error)) return FileReply::Short(tag);
    return Refused(error, FileDirection::Writing, tag);
}

FileReply HostFiles::Flush(Handle& file) {
    if (file.pieces.empty()) return Done();
    return Drain(file, nullptr, 0, 0);
}

FileReply HostFiles::Drain(Handle& file, const std::uint8_t* data, std::uint32_t count, std::uint16_t tag) {
    const std::uint32_t gathered = file.pending;
    const std::uint32_t size = gathered + count;
    const FileOffset start = file.pieces.empty() ? file.position : file.gatherStart;
    if (count > 0) file.pieces.push_back({const_cast<std::uint8_t*>(data), count});
    std::uint32_t taken = 0;
    std::size_t first = 0;   // the first piece not yet wholly taken
    int error = 0;
    while (taken < size) {
        int used = static_cast<int>(std::min(file.pieces.size() - first, kMostPieces));
        ssize_t n = Retry(systemCalls, [&] { return pwritev(file.descriptor, &file.pieces[first], used, start + taken); });
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        taken += static_cast<std::uint32_t>(n);
        // Step over what was taken; a piece taken in part keeps its rest.
        auto left = static_cast<std::size_t>(n);
        while (left > 0) {
            struct iovec& piece = file.pieces[first];
            if (left < piece.iov_len) {
                piece.iov_base = static_cast<std::uint8_t*>(piece.iov_base) + left;
                piece.iov_len -= left;
                break;
            }
            left -= piece.iov_len;
            ++first;
        }
    }
    // What the system did not take is dropped, and the file pointer stands
    // behind what it took, as it would after the one request that was cut.
    file.position = start + taken;
    std::uint16_t cut = tag;
    if (taken < gathered) {
        for (const Handle::Request& request : file.requests) {
            if (request.end > taken) {
                cut = request.tag;
                break;
            }
        }
    }
    file.gather.clear();
    file.pieces.clear();
    file.requests.clear();
    file.pending = 0;
    if (taken == size) return FileReply::Success();
    if (error == 0 || IsShortWriteError(error)) return FileReply::Short(cut);
    return Refused(error, FileDirection::Writing, cut);
}

[[gnu::noinline]] FileReply HostFiles::Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    return Put(handle, data, count, tag, false);
}

[[gnu::noinline]] FileReply HostFiles::WriteKept(FileHandle handle, const void* data, std::uint16_t count,
                                                 std::uint16_t tag) {
    return Put(handle, data, count, tag, true);
}

FileReply HostFiles::Put(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag, bool kept) {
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
    if (!file->regular) return WriteToDevice(*file, bytes, count, tag);

    file->windowLength = 0;   // what was read ahead may be overwritten
    // Kept bytes of some size are gathered where they lie, which saves
    // copying them; other bytes are copied into the buffer, and a request
    // larger than the buffer goes to the system from where it is, behind
    // whatever was gathered, in one call.
    const bool copy = !kept || count < keptBytes;
    if (copy && count > gatherBytes) return Drain(*file, bytes, count, tag);
    std::size_t room = file->gather.empty() ? gatherBytes : std::min<std::size_t>(gatherBytes, file->gather.capacity());
    if (file->requests.size() >= gatherRequests || file->pieces.size() >= kMostPieces ||
        (copy && file->gather.size() + count > room)) {
        FileReply flushed = Flush(*file);
        if (!flushed.ok()) return flushed;
    }
    if (file->pieces.empty()) file->gatherStart = file->position;
    if (copy) {
        // The buffer never moves while pieces point into it: it is made
        // large enough before its first byte.
        if (file->gather.empty() && file->gather.capacity() < gatherBytes) file->gather.reserve(gatherBytes);
        std::uint8_t* at = file->gather.data() + file->gather.size();
        file->gather.insert(file->gather.end(), bytes, bytes + count);
        struct iovec* last = file->pieces.empty() ? nullptr : &file->pieces.back();
        if (last != nullptr && static_cast<std::uint8_t*>(last->iov_base) + last->iov_len == at)
            last->iov_len += count;   // one piece with the bytes copied before
        else
            file->pieces.push_back({at, count});
    } else {
        file->pieces.push_back({const_cast<std::uint8_t*>(bytes), count});
    }
    file->pending += count;
    file->requests.push_back({file->pending, tag});
    file->position += count;
    return Done();
}

[[gnu::noinline]] FileReply HostFiles::Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    // The common request of the line reads: a regular file's pointer set
    // from the start, with no write waiting. It costs no system call.
    Handle* file = Find(handle);
    if (file != nullptr && file->regular && file->pieces.empty() && from == SeekFrom::Start && offset >= 0) {
        file->position = offset;
        *position = offset;
        return Done();
    }
    return SeekFile(file, offset, from, position);
}

FileReply HostFiles::SeekFile(Handle* file, FileOffset offset, SeekFrom from, FileOffset* position) {
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    if (!file->pieces.empty()) {
        FileReply flushed = Flush(*file);
        if (!flushed.ok()) return flushed;
    }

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
    if (!file->regular) {
        *length = 0;
        return FileReply::Success();
    }
    // The descriptor's own offset is not used for a regular file, so moving
    // it to the end is the cheapest way to ask for the length: the count
    // asks once a block.
    off_t end = Retry(systemCalls, [&] { return lseek(file->descriptor, 0, SEEK_END); });
    if (end < 0) return Refused(errno, FileDirection::Reading);
    *length = end;
    return Done();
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

// The platform's file services are these. Each passes the answer on as it
// came (a jump): an inlined request would have its answer taken apart and
// put together again, which stalls as above.
FileReply HostPlatform::Open(ByteSpan name, OpenMode mode, FileHandle* handle) { return files.Open(name, mode, handle); }
FileReply HostPlatform::Create(ByteSpan name, FileHandle* handle) { return files.Create(name, handle); }
FileReply HostPlatform::Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    return files.Read(handle, buffer, count, got);
}
FileReply HostPlatform::Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    return files.Write(handle, data, count, tag);
}
FileReply HostPlatform::WriteKept(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    return files.WriteKept(handle, data, count, tag);
}
FileReply HostPlatform::Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    return files.Seek(handle, offset, from, position);
}
FileReply HostPlatform::Length(FileHandle handle, FileOffset* length) { return files.Length(handle, length); }
FileReply HostPlatform::Close(FileHandle handle) { return files.Close(handle); }

}  // namespace subjsort
