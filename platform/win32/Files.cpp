// Files.cpp - the platform's files: Win32 file handles in one directory, failures as DOS conditions.
#include "platform/win32/Files.h"

#include <algorithm>
#include <cstring>

#include "services/port/DosCodes.h"
#include "platform/hosted/Glyphs.h"
#include "platform/hosted/ReadAhead.h"
#include "platform/win32/Machine.h"
#include "platform/win32/SystemCalls.h"

namespace subjsort {

const SystemCalls kSystemCalls = {::CreateFileW,      ::GetFileAttributesW, ::ReadFile,      ::WriteFile,
                                  ::SetFilePointerEx, ::SetEndOfFile,       ::GetFileSizeEx, ::CloseHandle};
SystemCalls sys = kSystemCalls;

namespace {

// Windows error codes 1 to 88 are DOS's own, with a few exceptions; the
// later ones that a file request can meet are answered as the DOS
// condition nearest to them. One row per code; `onWrite` is for a write,
// `onCreate` for a create, `other` for any other request.
struct WindowsCondition {
    DWORD error;
    std::uint8_t other;
    std::uint8_t onCreate;
    std::uint8_t onWrite;   // kCut: the write is cut short
};
constexpr std::uint8_t kCut = 0;
constexpr DWORD kLastDosCode = 88;

constexpr WindowsCondition kConditions[] = {
    {14, dos::kOutOfMemory, dos::kOutOfMemory, dos::kOutOfMemory},       // not enough storage (a DOS code of no use)
    {39, dos::kOtherCode, dos::kAccessDenied, kCut},                     // the disk is full
    {112, dos::kOtherCode, dos::kAccessDenied, kCut},                    // not enough space on the disk
    {123, dos::kPathNotFound, dos::kPathNotFound, dos::kPathNotFound},  // the name's syntax is wrong
    {131, dos::kOtherCode, dos::kOtherCode, dos::kOtherCode},            // a seek before the file's start
    {161, dos::kPathNotFound, dos::kPathNotFound, dos::kPathNotFound},  // bad path name
    {183, dos::kFileExists, dos::kFileExists, dos::kFileExists},         // already exists
    {206, dos::kPathNotFound, dos::kPathNotFound, dos::kPathNotFound},  // name too long
    {267, dos::kPathNotFound, dos::kPathNotFound, dos::kPathNotFound},  // not a directory
    {1450, dos::kOutOfMemory, dos::kOutOfMemory, dos::kOutOfMemory},     // no system resources
    {1455, dos::kOutOfMemory, dos::kOutOfMemory, dos::kOutOfMemory},     // commit limit reached
    {1920, dos::kAccessDenied, dos::kAccessDenied, dos::kAccessDenied},  // the file cannot be accessed
    {1921, dos::kPathNotFound, dos::kPathNotFound, dos::kPathNotFound},  // a link that cannot be resolved
};

FileFailure FailureOfCode(std::uint8_t code) {
    FileFailure failure;
    if (code >= dos::kFirstDeviceCode && code <= dos::kLastDeviceCode) {
        failure.code = static_cast<std::uint8_t>(code - dos::kFirstDeviceCode);
        failure.device = true;
    } else {
        failure.code = code;
    }
    return failure;
}

FileReply Refused(DWORD error, FileRequestKind kind, std::uint16_t tag = 0) {
    WindowsFailure answer = FailureOfWindowsError(error, kind);
    if (answer.shortWrite) return FileReply::Short(tag);
    return FileReply::Failure(answer.failure.code, answer.failure.device, tag);
}

OVERLAPPED At(FileOffset offset) {
    OVERLAPPED place{};
    place.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset));
    place.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return place;
}

// A read of this many bytes or more that the window does not hold goes
// straight into the caller's buffer.
constexpr std::uint32_t kDirectBytes = 16u * 1024;

}  // namespace

WindowsFailure FailureOfWindowsError(DWORD error, FileRequestKind kind) {
    WindowsFailure answer;
    for (const WindowsCondition& row : kConditions) {
        if (row.error != error) continue;
        std::uint8_t code = kind == FileRequestKind::Write ? row.onWrite
                            : kind == FileRequestKind::Create ? row.onCreate
                                                              : row.other;
        if (code == kCut) {
            answer.shortWrite = true;
            return answer;
        }
        answer.failure = FailureOfCode(code);
        return answer;
    }
    answer.failure = FailureOfCode(error >= 1 && error <= kLastDosCode ? static_cast<std::uint8_t>(error)
                                                                         : dos::kOtherCode);
    return answer;
}

WindowsFiles::~WindowsFiles() {
    for (std::size_t slot = 0; slot < handles_.size(); ++slot)
        if (handles_[slot]) Close(static_cast<FileHandle>(slot) + kFirstHandle);
}

WindowsFiles::Handle* WindowsFiles::Find(FileHandle handle) {
    if (handle < kFirstHandle) return nullptr;
    auto slot = static_cast<std::size_t>(handle - kFirstHandle);
    return slot < handles_.size() ? handles_[slot].get() : nullptr;
}

FileHandle WindowsFiles::Adopt(HANDLE file, bool reading, bool writing) {
    auto adopted = std::make_unique<Handle>();
    adopted->file = file;
    adopted->reading = reading;
    adopted->writing = writing;
    std::size_t slot = 0;
    while (slot < handles_.size() && handles_[slot]) ++slot;
    if (slot == handles_.size()) handles_.emplace_back();
    handles_[slot] = std::move(adopted);
    return static_cast<FileHandle>(slot) + kFirstHandle;
}

// A name is looked up in the one directory only: it holds no separator, no
// drive and no NUL. Bytes above 127 are the code page 437 characters.
bool WindowsFiles::PathOf(ByteSpan name, std::wstring* path) const {
    *path = directory;
    for (std::uint16_t index = 0; index < name.length; ++index) {
        std::uint8_t byte = name.bytes[index];
        if (byte == 0 || byte == '\\' || byte == '/' || byte == ':') return false;
        path->push_back(static_cast<wchar_t>(byte < 0x80 ? byte : hosted::kCodePage437[byte]));
    }
    return true;
}

FileReply WindowsFiles::Open(ByteSpan name, OpenMode mode, FileHandle* handle) {
    std::wstring path;
    if (!PathOf(name, &path)) return FileReply::Failure(dos::kPathNotFound);
    bool reading = mode != OpenMode::WriteOnly;
    bool writing = mode != OpenMode::ReadOnly;
    // A directory is never a file, and a read-only file is read-only for
    // everyone: the attribute is asked here, as the system does not always
    // refuse the open itself (an administrator's, or under emulation).
    DWORD attributes = sys.GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (writing && (attributes & FILE_ATTRIBUTE_READONLY) != 0)))
        return FileReply::Failure(dos::kAccessDenied);
    DWORD access = (reading ? GENERIC_READ : 0) | (writing ? GENERIC_WRITE : 0);
    HANDLE file = sys.CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Refused(GetLastError(), FileRequestKind::Other);
    *handle = Adopt(file, reading, writing);
    return FileReply::Success();
}

FileReply WindowsFiles::Create(ByteSpan name, FileHandle* handle) {
    std::wstring path;
    if (!PathOf(name, &path)) return FileReply::Failure(dos::kPathNotFound);
    HANDLE file = sys.CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        *handle = Adopt(file, true, true);
        return FileReply::Success();
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return Refused(error, FileRequestKind::Create);
    // The file is there (another program made it after this one looked):
    // it is opened and emptied, as DOS's create does with a file it finds.
    // A read-only file or a directory is refused by the open.
    FileReply opened = Open(name, OpenMode::ReadWrite, handle);
    if (!opened.ok()) return opened;
    Handle* found = Find(*handle);
    if (!sys.SetEndOfFile(found->file)) {
        error = GetLastError();
        Close(*handle);
        return Refused(error, FileRequestKind::Create);
    }
    return opened;
}

bool WindowsFiles::ReadAt(Handle& file, FileOffset offset, std::uint8_t* into, std::uint32_t count,
                          std::uint32_t* got, DWORD* error) {
    *got = 0;
    while (*got < count) {
        OVERLAPPED place = At(offset + *got);
        DWORD n = 0;
        if (!sys.ReadFile(file.file, into + *got, count - *got, &n, &place)) {
            DWORD code = GetLastError();
            if (code == ERROR_HANDLE_EOF) return true;
            *error = code;
            return false;
        }
        if (n == 0) return true;
        *got += n;
    }
    return true;
}

bool WindowsFiles::WriteAt(Handle& file, FileOffset offset, const std::uint8_t* data, std::uint32_t count,
                           std::uint32_t* taken, DWORD* error) {
    *taken = 0;
    *error = 0;
    while (*taken < count) {
        OVERLAPPED place = At(offset + *taken);
        DWORD n = 0;
        if (!sys.WriteFile(file.file, data + *taken, count - *taken, &n, &place)) {
            *error = GetLastError();
            return false;
        }
        if (n == 0) return false;   // nothing taken and no reason given: cut short
        *taken += n;
    }
    return true;
}

FileReply WindowsFiles::Flush(Handle& file) {
    if (file.pending == 0) return FileReply::Success();
    const std::uint32_t gathered = file.pending;
    const FileOffset start = file.position - gathered;
    std::uint32_t taken = 0;
    DWORD error = 0;
    bool whole = WriteAt(file, start, file.gather.get(), gathered, &taken, &error);
    file.pending = 0;
    // What the system did not take is dropped, and the file pointer stands
    // behind what it took, as it would after the one request that was cut.
    file.position = start + taken;
    std::uint16_t cut = 0;
    for (const Request& request : file.requests) {
        if (request.end > taken) {
            cut = request.tag;
            break;
        }
    }
    file.requests.clear();
    if (whole) return FileReply::Success();
    if (error == 0) return FileReply::Short(cut);
    return Refused(error, FileRequestKind::Write, cut);
}

FileReply WindowsFiles::Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    *got = 0;
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(dos::kInvalidHandle);
    if (!file->reading) return FileReply::Failure(dos::kAccessDenied);
    FileReply flushed = Flush(*file);
    if (!flushed.ok()) return flushed;
    auto* into = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    DWORD error = 0;
    while (done < count) {
        FileOffset windowEnd = file->windowStart + file->windowLength;
        if (file->position >= file->windowStart && file->position < windowEnd) {
            auto offset = static_cast<std::uint32_t>(file->position - file->windowStart);
            std::uint32_t n = std::min<std::uint32_t>(count - done, file->windowLength - offset);
            std::memcpy(into + done, file->window.get() + offset, n);
            done += n;
            file->position += n;
            continue;
        }
        std::uint32_t n = 0;
        if (count - done >= kDirectBytes) {
            // A large request goes straight into the caller's buffer.
            bool read = ReadAt(*file, file->position, into + done, count - done, &n, &error);
            done += n;
            file->position += n;
            if (!read && done == 0) return Refused(error, FileRequestKind::Other);
            break;   // the end of the file, or a failure the next read reports
        }
        if (file->window == nullptr) file->window.reset(new std::uint8_t[windowBytes]);
        file->windowStart = file->position;
        file->windowLength = 0;
        bool read = ReadAt(*file, file->position, file->window.get(), windowBytes, &n, &error);
        file->windowLength = n;
        if (!read && n == 0) {
            if (done == 0) return Refused(error, FileRequestKind::Other);
            break;
        }
        if (n == 0) break;   // the end of the file
    }
    *got = static_cast<std::uint16_t>(done);
    return FileReply::Success();
}

FileReply WindowsFiles::Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(dos::kInvalidHandle, false, tag);
    if (!file->writing) return FileReply::Failure(dos::kAccessDenied, false, tag);
    file->windowLength = 0;   // what was read ahead may be overwritten
    if (count == 0) {
        // The file's end is set at the file pointer.
        FileReply flushed = Flush(*file);
        if (!flushed.ok()) return flushed;
        LARGE_INTEGER place{};
        place.QuadPart = file->position;
        if (!sys.SetFilePointerEx(file->file, place, nullptr, FILE_BEGIN) || !sys.SetEndOfFile(file->file))
            return Refused(GetLastError(), FileRequestKind::Write, tag);
        return FileReply::Success();
    }
    if (file->pending + count > gatherBytes) {
        FileReply flushed = Flush(*file);
        if (!flushed.ok()) return flushed;
    }
    if (file->gather == nullptr) file->gather.reset(new std::uint8_t[gatherBytes]);
    std::memcpy(file->gather.get() + file->pending, data, count);
    file->pending += count;
    file->position += count;
    file->requests.push_back(Request{file->pending, tag});
    return FileReply::Success();
}

FileReply WindowsFiles::Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(dos::kInvalidHandle);
    FileReply flushed = Flush(*file);
    if (!flushed.ok()) return flushed;
    FileOffset base = from == SeekFrom::Start ? 0 : file->position;
    if (from == SeekFrom::End) {
        LARGE_INTEGER size{};
        if (!sys.GetFileSizeEx(file->file, &size)) return Refused(GetLastError(), FileRequestKind::Other);
        base = size.QuadPart;
    }
    if (base + offset < 0) return Refused(ERROR_NEGATIVE_SEEK, FileRequestKind::Other);
    file->position = base + offset;
    *position = file->position;
    return FileReply::Success();
}

FileReply WindowsFiles::Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got) {
    *bytes = nullptr;
    *got = 0;
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(dos::kInvalidHandle);
    // A place before the start is for the positioning to refuse.
    if (!file->reading || offset < 0) return FileReply::Success();
    FileReply flushed = Flush(*file);
    if (!flushed.ok()) return flushed;
    if (offset < file->windowStart || offset >= file->windowStart + file->windowLength) {
        if (file->window == nullptr) file->window.reset(new std::uint8_t[windowBytes]);
        file->windowStart = offset;
        file->windowLength = 0;
        std::uint32_t n = 0;
        DWORD error = 0;
        bool read = ReadAt(*file, offset, file->window.get(), windowBytes, &n, &error);
        file->windowLength = n;
        if (!read && n == 0) return Refused(error, FileRequestKind::Other);
    }
    file->position =
        hosted::LendFromWindow(file->window.get(), file->windowStart, file->windowLength, offset, bytes, got);
    return FileReply::Success();
}

FileReply WindowsFiles::Length(FileHandle handle, FileOffset* length) {
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(dos::kInvalidHandle);
    FileReply flushed = Flush(*file);
    if (!flushed.ok()) return flushed;
    LARGE_INTEGER size{};
    if (!sys.GetFileSizeEx(file->file, &size)) return Refused(GetLastError(), FileRequestKind::Other);
    *length = size.QuadPart;
    return FileReply::Success();
}

FileReply WindowsFiles::Close(FileHandle handle) {
    Handle* file = Find(handle);
    if (file == nullptr) return FileReply::Failure(dos::kInvalidHandle);
    FileReply flushed = Flush(*file);
    BOOL closed = sys.CloseHandle(file->file);
    DWORD error = closed ? 0 : GetLastError();
    handles_[static_cast<std::size_t>(handle - kFirstHandle)].reset();
    if (!flushed.ok()) return flushed;
    if (!closed) return Refused(error, FileRequestKind::Write);
    return FileReply::Success();
}

// --- WindowsPlatform: files ---------------------------------------------------------

FileReply WindowsPlatform::Open(ByteSpan name, OpenMode mode, FileHandle* handle) { return files.Open(name, mode, handle); }
FileReply WindowsPlatform::Create(ByteSpan name, FileHandle* handle) { return files.Create(name, handle); }
FileReply WindowsPlatform::Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    return files.Read(handle, buffer, count, got);
}
FileReply WindowsPlatform::Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    return files.Write(handle, data, count, tag);
}
FileReply WindowsPlatform::WriteKept(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    return files.Write(handle, data, count, tag);
}
FileReply WindowsPlatform::Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    return files.Seek(handle, offset, from, position);
}
FileReply WindowsPlatform::Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got) {
    return files.Lend(handle, offset, bytes, got);
}
FileReply WindowsPlatform::Length(FileHandle handle, FileOffset* length) { return files.Length(handle, length); }
FileReply WindowsPlatform::Close(FileHandle handle) { return files.Close(handle); }

}  // namespace subjsort
