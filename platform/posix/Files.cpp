// Files.cpp - the platform's file services over POSIX descriptors, in one directory.
#include "platform/posix/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <new>

#include "services/port/DosCodes.h"
#include "platform/hosted/ReadAhead.h"
#include "platform/posix/Machine.h"
#include "platform/posix/SystemCalls.h"

namespace subjsort {

static_assert(sizeof(off_t) == 8, "file offsets must be 64-bit");

using namespace dos;

namespace {

// From a POSIX error to the DOS condition. One row per error number; where
// reading and writing differ, both are given.
struct ErrnoCondition {
    int error;
    std::uint8_t onRead;
    std::uint8_t onWrite;
};

constexpr ErrnoCondition kConditions[] = {
    {ENOENT, kFileNotFound, kFileNotFound},
    {ENOTDIR, kPathNotFound, kPathNotFound},
    {ENAMETOOLONG, kPathNotFound, kPathNotFound},
    {ELOOP, kPathNotFound, kPathNotFound},
    {EMFILE, kTooManyOpenFiles, kTooManyOpenFiles},
    {ENFILE, kTooManyOpenFiles, kTooManyOpenFiles},
    {EACCES, kAccessDenied, kAccessDenied},
    {EPERM, kAccessDenied, kAccessDenied},
    {EISDIR, kAccessDenied, kAccessDenied},
    {ENOSPC, kAccessDenied, kAccessDenied},   // a full directory refuses the create
    {EDQUOT, kAccessDenied, kAccessDenied},
    {EBADF, kInvalidHandle, kInvalidHandle},
    {ENOMEM, kOutOfMemory, kOutOfMemory},
    {EROFS, kFirstDeviceCode + kWriteProtected, kFirstDeviceCode + kWriteProtected},
    {ENXIO, kFirstDeviceCode + kDriveNotReady, kFirstDeviceCode + kDriveNotReady},
    {ENODEV, kFirstDeviceCode + kDriveNotReady, kFirstDeviceCode + kDriveNotReady},
    {ENOMEDIUM, kFirstDeviceCode + kDriveNotReady, kFirstDeviceCode + kDriveNotReady},
    {EIO, kFirstDeviceCode + kReadFault, kFirstDeviceCode + kWriteFault},
    {ETXTBSY, kSharingViolation, kSharingViolation},
    {EBUSY, kSharingViolation, kSharingViolation},
    {EAGAIN, kLockViolation, kLockViolation},   // a mandatory lock is held
    {EDEADLK, kLockViolation, kLockViolation},
    {EEXIST, kFileExists, kFileExists},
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
// offset's) as for memcpy. A large read in that band goes through the window,
// which stands half a page off the file's pages, so that neither of its two
// copies is in the band. (bench/TRICKS.md: P03.)
constexpr std::uintptr_t kPage = 4096;
constexpr std::uintptr_t kWindowSkew = kPage / 2;
constexpr std::uintptr_t kAliasBand = 64;

bool CopiesSlowly(const void* to, std::uintptr_t from) {
    std::uintptr_t apart = (reinterpret_cast<std::uintptr_t>(to) - from) % kPage;
    return apart != 0 && apart < kAliasBand;
}

// A file name as the system takes it, in place: no allocation.
struct Path {
    char text[NAME_MAX + 1];
};

// A name holds neither a directory separator nor a NUL, and is no longer
// than the system's names: only the one directory is ever used.
bool NameOf(ByteSpan name, Path* path) {
    if (name.length > NAME_MAX) return false;
    for (std::size_t at = 0; at < name.length; ++at) {
        char byte = static_cast<char>(name.bytes[at]);
        if (byte == '/' || byte == '\0') return false;
        path->text[at] = byte;
    }
    path->text[name.length] = '\0';
    return true;
}

// A pipe or a socket cannot be read and written as a file: it has no
// length, no position, and a partner that may never come.
bool IsPipeOrSocket(mode_t mode) { return S_ISFIFO(mode) || S_ISSOCK(mode); }

}  // namespace

FileFailure FailureOfErrno(int error, FileDirection direction) {
    for (const ErrnoCondition& row : kConditions) {
        if (row.error == error) return FailureOfCode(direction == FileDirection::Reading ? row.onRead : row.onWrite);
    }
    return FailureOfCode(kOtherCode);
}

struct PosixFiles::Handle : PosixFiles::Hot {
    int descriptor = -1;
    bool regular = false;
    bool reading = false;
    bool writing = false;
    // The window's storage; windowData lies inside it, half a page past a
    // page boundary.
    std::unique_ptr<std::uint8_t[]> window;
    std::uint32_t windowSize = 0;
    // Gathered writes: the bytes that go to the file from position -
    // pending on, copied into `gather` up to gatherFill. Where each request
    // ends is in `requests`, up to requestFill.
    std::unique_ptr<std::uint8_t[]> gather;
    std::uint32_t gatherSize = 0;
    std::unique_ptr<Request[]> requests;
    std::uint32_t requestSize = 0;

    std::uint32_t Copied() const { return static_cast<std::uint32_t>(gatherFill - gather.get()); }
    std::uint32_t RequestCount() const { return static_cast<std::uint32_t>(requestFill - requests.get()); }
    // Nothing gathered: the inline writes stop until a write has set the
    // limits again.
    void Emptied() {
        pending = 0;
        gatherFill = gatherLimit = gather.get();
        requestFill = requestLimit = requests.get();
    }
};

PosixFiles::PosixFiles() : directory(AT_FDCWD) { std::signal(SIGXFSZ, SIG_IGN); }

PosixFiles::~PosixFiles() {
    for (std::size_t slot = 0; slot < kSlots; ++slot) {
        if (handles_[slot]) Close(static_cast<FileHandle>(slot) + kFirstHandle);
    }
}

PosixFiles::Handle* PosixFiles::Find(FileHandle handle) const {
    if (handle < kFirstHandle) return nullptr;
    std::size_t slot = static_cast<std::size_t>(handle - kFirstHandle);
    return slot < kSlots ? handles_[slot].get() : nullptr;
}

// The descriptor is closed when no handle can be made for it: no free slot
// (too many open files) or no memory for its state (out of memory).
FileReply PosixFiles::Adopt(int descriptor, bool regular, bool reading, bool writing, FileHandle* handle) {
    std::size_t slot = 0;
    while (slot < kSlots && handles_[slot]) ++slot;
    std::unique_ptr<Handle> file(slot < kSlots ? new (std::nothrow) Handle : nullptr);
    if (file == nullptr) {
        ++systemCalls;
        sys.close(descriptor);
        return FileReply::Failure(slot < kSlots ? kOutOfMemory : kTooManyOpenFiles);
    }
    file->descriptor = descriptor;
    file->regular = regular;
    file->reading = reading;
    file->writing = writing;
    if (slot < kQuickSlots && regular) quick_[slot] = file.get();
    handles_[slot] = std::move(file);
    *handle = static_cast<FileHandle>(slot) + kFirstHandle;
    return FileReply::Success();
}

FileReply PosixFiles::Open(ByteSpan name, OpenMode mode, FileHandle* handle) {
    Path path;
    if (!NameOf(name, &path)) return FileReply::Failure(kPathNotFound);
    bool reading = mode != OpenMode::WriteOnly;
    bool writing = mode != OpenMode::ReadOnly;
    int access = mode == OpenMode::ReadWrite ? O_RDWR : mode == OpenMode::WriteOnly ? O_WRONLY : O_RDONLY;
    // Symbolic links are followed; nothing is ever cut at the open. The
    // open never waits: a pipe with no reader refuses a writer at once
    // instead of waiting for one to come.
    int descriptor = Retry(systemCalls, [&] {
        return sys.openat(directory, path.text, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
    });
    if (descriptor < 0) {
        int error = errno;
        struct stat facts {};
        if (error == ENXIO && Retry(systemCalls, [&] { return fstatat(directory, path.text, &facts, 0); }) == 0 &&
            IsPipeOrSocket(facts.st_mode))
            return FileReply::Failure(kAccessDenied);
        return Refused(error, writing ? FileDirection::Writing : FileDirection::Reading);
    }

    struct stat facts {};
    if (Retry(systemCalls, [&] { return sys.fstat(descriptor, &facts); }) != 0) {
        int error = errno;
        sys.close(descriptor);
        return Refused(error, FileDirection::Reading);
    }
    // A directory is never a file, and a file without any write permission
    // bit is read-only for everyone, root included, as DOS's attribute is.
    // A pipe opened for both reading and writing would be its own partner:
    // its reads would wait for ever on the program's own writes.
    bool readOnly = S_ISREG(facts.st_mode) && (facts.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (S_ISDIR(facts.st_mode) || (writing && readOnly) || (IsPipeOrSocket(facts.st_mode) && reading && writing)) {
        ++systemCalls;
        sys.close(descriptor);
        return FileReply::Failure(kAccessDenied);
    }
    // A device or a pipe with a partner then works as it always does: a
    // read waits for bytes or the partner's end, a write for room.
    if (!S_ISREG(facts.st_mode)) {
        int flags = fcntl(descriptor, F_GETFL);
        if (flags >= 0) fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    }
    return Adopt(descriptor, S_ISREG(facts.st_mode), reading, writing, handle);
}

FileReply PosixFiles::Create(ByteSpan name, FileHandle* handle) {
    Path path;
    if (!NameOf(name, &path)) return FileReply::Failure(kPathNotFound);
    int descriptor = Retry(systemCalls, [&] {
        return sys.openat(directory, path.text, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    });
    if (descriptor >= 0) return Adopt(descriptor, true, true, true, handle);
    if (errno != EEXIST) return Refused(errno, FileDirection::Writing);
    // The file is there (another program made it after this one looked):
    // it is opened and emptied, as DOS's create does with a file it finds.
    // A read-only file or a directory is refused by the open.
    FileReply opened = Open(name, OpenMode::ReadWrite, handle);
    if (!opened.ok()) return opened;
    Handle* file = Find(*handle);
    if (file->regular && Retry(systemCalls, [&] { return sys.ftruncate(file->descriptor, 0); }) != 0) {
        int error = errno;
        Close(*handle);
        return Refused(error, FileDirection::Writing);
    }
    return opened;
}

FileReply PosixFiles::ReadFile(FileHandle handle, void* buffer, std::size_t wanted, std::uint16_t* got) {
    const auto count = static_cast<std::uint16_t>(wanted);
    *got = 0;
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    if (!file->reading) return FileReply::Failure(kAccessDenied);
    auto* into = static_cast<std::uint8_t*>(buffer);

    if (file->pending != 0) {
        FileReply flushed = Flush(*file);
        if (!flushed.ok()) return flushed;
    }
    if (!file->regular) {
        // A device gives what it has, as DOS's device reads do.
        ssize_t n = Retry(systemCalls, [&] { return sys.read(file->descriptor, into, count); });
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
        const bool direct =
            count - done >= directBytes && !CopiesSlowly(into + done, static_cast<std::uintptr_t>(file->position));
        if (direct || !HaveWindow(*file)) {
            // A large request goes straight into the caller's buffer: read
            // ahead it would only be copied once more. The window keeps what
            // it holds. Without a window every read goes this way.
            // (bench/TRICKS.md: P04.)
            std::uint32_t before = done;
            while (done < count) {
                ssize_t n = Retry(systemCalls, [&] {
                    return sys.pread(file->descriptor, into + done, count - done, file->position);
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
        FileReply filled = FillWindow(*file);
        if (!filled.ok()) {
            *got = static_cast<std::uint16_t>(done);
            return filled;
        }
        if (file->windowLength == 0) break;   // the end of the file
    }
    *got = static_cast<std::uint16_t>(done);
    return FileReply::Success();
}

bool PosixFiles::HaveWindow(Handle& file) {
    const std::uint32_t size = windowBytes + kPage;
    if (file.window != nullptr && file.windowSize == size) return true;
    if (spareWindow_ != nullptr && spareWindowSize_ == size) {
        file.window = std::move(spareWindow_);
        file.windowSize = size;
    } else {
        file.window.reset(new (std::nothrow) std::uint8_t[size]);
        file.windowSize = file.window != nullptr ? size : 0;
    }
    return file.window != nullptr;
}

FileReply PosixFiles::FillWindow(Handle& file) {
    // Its storage is not cleared: only the bytes read into it are ever used.
    std::uint8_t* storage = file.window.get();
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(storage);
    std::uint8_t* window = storage + (kPage + kWindowSkew - at % kPage) % kPage;
    file.windowData = window;
    FileOffset back = windowBytes >= 2 * kPage ? file.position % static_cast<FileOffset>(kPage) : 0;
    file.windowStart = file.position - back;
    file.windowLength = 0;
    std::uint32_t filled = 0;
    while (filled < windowBytes) {
        ssize_t n = Retry(systemCalls, [&] {
            return sys.pread(file.descriptor, window + filled, windowBytes - filled, file.windowStart + filled);
        });
        if (n < 0) {
            int error = errno;
            if (filled > back) break;   // keep what came; the next fill reports it
            return Refused(error, FileDirection::Reading);
        }
        if (n == 0) break;
        filled += static_cast<std::uint32_t>(n);
    }
    if (filled > back) file.windowLength = filled;
    return FileReply::Success();
}

FileReply PosixFiles::Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got) {
    *bytes = nullptr;
    *got = 0;
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    // Only a regular file that may be read is read ahead; a place before
    // the start is for the positioning to refuse.
    if (!file->regular || !file->reading || offset < 0) return FileReply::Success();
    if (file->pending != 0) {
        FileReply flushed = Flush(*file);
        if (!flushed.ok()) return flushed;
    }
    if (offset < file->windowStart || offset >= file->windowStart + file->windowLength) {
        if (!HaveWindow(*file)) return FileReply::Success();
        file->position = offset;
        FileReply filled = FillWindow(*file);
        if (!filled.ok()) return filled;
    }
    file->position = hosted::LendFromWindow(file->windowData, file->windowStart, file->windowLength, offset, bytes, got);
    return FileReply::Success();
}

FileReply PosixFiles::WriteToDevice(Handle& file, const std::uint8_t* data, std::uint32_t count, std::uint16_t tag) {
    std::uint32_t taken = 0;
    int error = 0;
    while (taken < count) {
        ssize_t n = Retry(systemCalls, [&] { return sys.write(file.descriptor, data + taken, count - taken); });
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

FileReply PosixFiles::Flush(Handle& file) {
    if (file.pending == 0) return Answered();
    return Drain(file, nullptr, 0, 0);
}

FileReply PosixFiles::Drain(Handle& file, const std::uint8_t* data, std::uint32_t count, std::uint16_t tag) {
    const std::uint32_t gathered = file.pending;
    const std::uint32_t size = gathered + count;
    const FileOffset start = file.position - gathered;
    // The gathered bytes, and the request behind them.
    struct iovec pieces[2];
    int used = 0;
    if (gathered > 0) pieces[used++] = {file.gather.get(), gathered};
    if (count > 0) pieces[used++] = {const_cast<std::uint8_t*>(data), count};
    std::uint32_t taken = 0;
    int first = 0;   // the first piece not yet wholly taken
    int error = 0;
    while (taken < size) {
        ssize_t n = Retry(systemCalls, [&] {
            return sys.pwritev(file.descriptor, &pieces[first], used - first, start + taken);
        });
        if (n < 0) {
            error = errno;
            break;
        }
        if (n == 0) break;
        taken += static_cast<std::uint32_t>(n);
        // Step over what was taken; a piece taken in part keeps its rest.
        auto left = static_cast<std::size_t>(n);
        while (left > 0) {
            struct iovec& piece = pieces[first];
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
        for (const Request* request = file.requests.get(); request != file.requestFill; ++request) {
            if (request->end > taken) {
                cut = request->tag;
                break;
            }
        }
    }
    file.Emptied();
    if (taken == size) return FileReply::Success();
    if (error == 0 || IsShortWriteError(error)) return FileReply::Short(cut);
    return Refused(error, FileDirection::Writing, cut);
}

void PosixFiles::SetLimits(Handle& file) const {
    file.gatherLimit = file.gather == nullptr ? file.gatherFill
                                              : file.gather.get() + std::min(gatherBytes, file.gatherSize);
    file.requestLimit = file.requests.get() + std::min(gatherRequests, file.requestSize);
}

FileReply PosixFiles::Put(FileHandle handle, const void* data, std::size_t size, std::uint16_t tag) {
    const auto count = static_cast<std::uint16_t>(size);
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
        int result = Retry(systemCalls, [&] { return sys.ftruncate(file->descriptor, file->position); });
        if (result != 0) return Refused(errno, FileDirection::Writing, tag);
        return FileReply::Success();
    }
    if (!file->regular) return WriteToDevice(*file, bytes, count, tag);

    file->windowLength = 0;   // what was read ahead may be overwritten
    // The bytes are copied into the buffer; a request larger than the
    // buffer goes to the system from where it is, behind whatever was
    // gathered, in one call.
    if (count > gatherBytes) return Drain(*file, bytes, count, tag);
    std::uint32_t copied = file->pending;
    std::size_t room = copied == 0 ? gatherBytes : std::min(gatherBytes, file->gatherSize);
    std::uint32_t requestRoom = file->pending == 0 ? gatherRequests : std::min(gatherRequests, file->requestSize);
    if (file->RequestCount() >= requestRoom || copied + count > room) {
        FileReply flushed = Flush(*file);
        if (!flushed.ok()) return flushed;
    }
    if (file->pending == 0) {
        // Nothing is gathered: the request list is made to the settings.
        std::uint32_t wanted = std::max<std::uint32_t>(gatherRequests, 1);
        if (file->requestSize != wanted) {
            file->requests.reset(new (std::nothrow) Request[wanted]);
            file->requestSize = file->requests != nullptr ? wanted : 0;
            file->Emptied();
        }
        // Without memory for the list nothing is gathered: the write goes
        // to the system at once.
        if (file->requests == nullptr) return Drain(*file, bytes, count, tag);
    }
    if (file->pending == 0 && file->gatherSize != gatherBytes) {
        // Nothing is gathered: the buffer may be made to the settings.
        file->gather.reset(new (std::nothrow) std::uint8_t[gatherBytes]);
        file->gatherSize = file->gather != nullptr ? gatherBytes : 0;
        file->gatherFill = file->gather.get();
    }
    // Without a buffer the write goes to the system at once.
    if (file->gather == nullptr) return Drain(*file, bytes, count, tag);
    std::memcpy(file->gatherFill, bytes, count);
    file->gatherFill += count;
    file->pending += count;
    *file->requestFill++ = Request{file->pending, tag};
    file->position += count;
    SetLimits(*file);
    return Answered();
}

FileReply PosixFiles::SeekFile(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    if (file->pending != 0) {
        FileReply flushed = Flush(*file);
        if (!flushed.ok()) return flushed;
    }

    if (!file->regular) {
        int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
        off_t reached = Retry(systemCalls, [&] { return sys.lseek(file->descriptor, offset, whence); });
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
        if (Retry(systemCalls, [&] { return sys.fstat(file->descriptor, &facts); }) != 0)
            return Refused(errno, FileDirection::Reading);
        base = facts.st_size;
    }
    if (base + offset < 0) return Refused(EINVAL, FileDirection::Reading);
    file->position = base + offset;
    *position = file->position;
    return FileReply::Success();
}

FileReply PosixFiles::Length(FileHandle handle, FileOffset* length) {
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    FileReply flushed = Flush(*file);
    if (!flushed.ok()) return flushed;
    if (!file->regular) {
        *length = 0;
        return FileReply::Success();
    }
    struct stat facts {};
    if (Retry(systemCalls, [&] { return sys.fstat(file->descriptor, &facts); }) != 0)
        return Refused(errno, FileDirection::Reading);
    *length = facts.st_size;
    return Answered();
}

FileReply PosixFiles::Close(FileHandle handle) {
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    FileReply flushed = Flush(*file);
    // The descriptor is gone after close whatever it answers, so an
    // interrupted close is not repeated.
    ++systemCalls;
    int result = sys.close(file->descriptor);
    int error = errno;
    // The window's pages are in memory already: the next file reads ahead in
    // them. (bench/TRICKS.md: P05.)
    if (file->window != nullptr && spareWindow_ == nullptr) {
        spareWindow_ = std::move(file->window);
        spareWindowSize_ = file->windowSize;
    }
    auto slot = static_cast<std::size_t>(handle - kFirstHandle);
    if (slot < kQuickSlots) quick_[slot] = nullptr;
    handles_[slot].reset();
    if (!flushed.ok()) return flushed;
    if (result != 0 && error != EINTR) return Refused(error, FileDirection::Writing);
    return FileReply::Success();
}

FileReply PosixFiles::SeekAndRead(FileHandle handle, FileOffset offset, void* buffer, std::uint16_t count,
                                 std::uint16_t* got) {
    FileOffset reached = 0;
    FileReply sought = Seek(handle, offset, SeekFrom::Start, &reached);
    if (!sought.ok()) return sought;
    return Read(handle, buffer, count, got);
}

// The platform's file services are these. Each passes the answer on as it
// came (a jump): an inlined request would have its answer taken apart and
// put together again, which stalls as above.
FileReply PosixPlatform::Open(ByteSpan name, OpenMode mode, FileHandle* handle) { return files.Open(name, mode, handle); }
FileReply PosixPlatform::Create(ByteSpan name, FileHandle* handle) { return files.Create(name, handle); }
FileReply PosixPlatform::Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    return files.Read(handle, buffer, count, got);
}
FileReply PosixPlatform::Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    return files.Write(handle, data, count, tag);
}
FileReply PosixPlatform::Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    return files.Seek(handle, offset, from, position);
}
FileReply PosixPlatform::ReadAt(FileHandle handle, FileOffset offset, void* buffer, std::uint16_t count,
                               std::uint16_t* got) {
    return files.ReadAt(handle, offset, buffer, count, got);
}
FileReply PosixPlatform::Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got) {
    return files.Lend(handle, offset, bytes, got);
}
FileReply PosixPlatform::Length(FileHandle handle, FileOffset* length) { return files.Length(handle, length); }
FileReply PosixPlatform::Close(FileHandle handle) { return files.Close(handle); }

}  // namespace subjsort
