// HostFiles.h - the host's file services over POSIX descriptors.
//
// Files are looked up by name in one directory (the current one unless a
// test says otherwise). Regular files are read ahead in a window (a large
// read goes straight into the caller's buffer) and their writes gathered,
// copied or, where the caller keeps them, as references to its bytes, with
// each gathered request's end and tag remembered, so that a write cut short
// is still charged to the request that was cut. Every failure is reported
// as the DOS condition it corresponds to.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Platform.h"

namespace subjsort {

// What a failed system call was doing: an I/O error is a read fault on the
// way in and a write fault on the way out.
enum class FileDirection : std::uint8_t { Reading, Writing };

// The DOS condition that a POSIX error number stands for.
FileFailure FailureOfErrno(int error, FileDirection direction);

class HostFiles {
public:
    // Ignores SIGXFSZ: a file-size limit then cuts a write short instead of
    // killing the program.
    HostFiles();
    // Closes whatever is still open, gathered writes written first.
    ~HostFiles();
    HostFiles(const HostFiles&) = delete;
    HostFiles& operator=(const HostFiles&) = delete;

    FileReply Open(ByteSpan name, OpenMode mode, FileHandle* handle);
    FileReply Create(ByteSpan name, FileHandle* handle);
    FileReply Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got);
    FileReply Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag);
    // As Write; the caller leaves the bytes as they are until the close, so
    // a large request is gathered as a reference to them, not copied.
    FileReply WriteKept(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag);
    FileReply Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position);
    FileReply Length(FileHandle handle, FileOffset* length);
    FileReply Close(FileHandle handle);

    // The directory that names are looked up in: a descriptor, or the
    // current directory (the default). Tests point it at a temporary one.
    int directory;
    // The read-ahead window and the write gather buffer of each regular
    // file, and the most write requests gathered at once.
    std::uint32_t windowBytes = 256u * 1024;
    std::uint32_t gatherBytes = 1024u * 1024;
    std::uint32_t gatherRequests = 4096;
    // A kept write of this many bytes or more is gathered where it lies;
    // a shorter one is copied like any other.
    std::uint32_t keptBytes = 1024;
    // A read of this many bytes or more that the window does not hold goes
    // straight into the caller's buffer.
    std::uint32_t directBytes = 16u * 1024;
    // System calls made on files so far (opens, reads, writes and the rest).
    std::uint64_t systemCalls = 0;

private:
    struct Handle;
    Handle* Find(FileHandle handle);
    FileHandle Adopt(int descriptor, bool regular, bool reading, bool writing);
    FileReply ReadFile(Handle* file, void* buffer, std::uint16_t count, std::uint16_t* got);
    FileReply SeekFile(Handle* file, FileOffset offset, SeekFrom from, FileOffset* position);
    FileReply Flush(Handle& file);
    // Writes what is gathered and then `count` bytes of `data` (none when
    // 0), charging a cut to the request it falls in.
    FileReply Drain(Handle& file, const std::uint8_t* data, std::uint32_t count, std::uint16_t tag);
    FileReply WriteToDevice(Handle& file, const std::uint8_t* data, std::uint32_t count, std::uint16_t tag);
    FileReply Put(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag, bool kept);

    std::vector<std::unique_ptr<Handle>> handles_;
};

}  // namespace subjsort
