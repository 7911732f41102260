// Files.h - the platform's files over Win32 file handles, by name in one directory.
//
// Reads of a few bytes are answered from a read-ahead window; writes are
// gathered, with each gathered request's end and tag remembered, so that a
// write cut short by a full disk is still charged to the request that was
// cut. Every failure is reported as the DOS condition it corresponds to.
// The system is called only through the table in SystemCalls.h.
#pragma once

#include "services/port/Platform.h"
#include "platform/win32/Windows.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace subjsort {

// What a failed request was doing: some conditions read differently when
// a file is being created or written.
enum class FileRequestKind : std::uint8_t { Other, Create, Write };

// How a Windows error code is answered: a DOS condition, or (`shortWrite`)
// a write cut short.
struct WindowsFailure {
    FileFailure failure;
    bool shortWrite = false;
};
WindowsFailure FailureOfWindowsError(DWORD error, FileRequestKind kind);

class WindowsFiles {
public:
    WindowsFiles() = default;
    // Closes whatever is still open, gathered writes written first.
    ~WindowsFiles();
    WindowsFiles(const WindowsFiles&) = delete;
    WindowsFiles& operator=(const WindowsFiles&) = delete;

    FileReply Open(ByteSpan name, OpenMode mode, FileHandle* handle);
    FileReply Create(ByteSpan name, FileHandle* handle);
    FileReply Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got);
    FileReply Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag);
    FileReply Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position);
    FileReply Length(FileHandle handle, FileOffset* length);
    FileReply Close(FileHandle handle);

    // The directory names are looked up in, ended by a backslash; empty:
    // the current directory. Tests point it at a temporary one.
    std::wstring directory;
    // The read-ahead window and the write gather buffer of each file.
    std::uint32_t windowBytes = 256u * 1024;
    std::uint32_t gatherBytes = 1024u * 1024;

private:
    struct Request {
        std::uint32_t end;   // where the request ends in the gathered bytes
        std::uint16_t tag;
    };
    struct Handle {
        HANDLE file = INVALID_HANDLE_VALUE;
        bool reading = false;
        bool writing = false;
        FileOffset position = 0;   // the file pointer; every transfer names its offset
        // Read ahead: windowLength bytes of the file from windowStart on.
        std::unique_ptr<std::uint8_t[]> window;
        FileOffset windowStart = 0;
        std::uint32_t windowLength = 0;
        // Gathered writes: `pending` bytes that go to the file from
        // position - pending on.
        std::unique_ptr<std::uint8_t[]> gather;
        std::uint32_t pending = 0;
        std::vector<Request> requests;
    };

    // DOS hands out handle 5 first: a handle is its slot's index plus this.
    static constexpr FileHandle kFirstHandle = 5;

    Handle* Find(FileHandle handle);
    FileHandle Adopt(HANDLE file, bool reading, bool writing);
    bool PathOf(ByteSpan name, std::wstring* path) const;
    // Writes `count` bytes at `offset`; on a cut, `*taken` says how many went.
    bool WriteAt(Handle& file, FileOffset offset, const std::uint8_t* data, std::uint32_t count, std::uint32_t* taken,
                 DWORD* error);
    bool ReadAt(Handle& file, FileOffset offset, std::uint8_t* into, std::uint32_t count, std::uint32_t* got,
                DWORD* error);
    // Writes what is gathered, charging a cut to the request it falls in.
    FileReply Flush(Handle& file);

    std::vector<std::unique_ptr<Handle>> handles_;
};

}  // namespace subjsort
