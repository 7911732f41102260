// Files.h - an in-memory file system with injectable faults, for tests.
//
// It answers the platform's file requests as the host does (a read-only
// file refuses every open for writing, a directory every open, a name with
// '/' or NUL is a path not found, Create never replaces a file) and lets a
// test fail the n-th request of a kind with any DOS condition, cut writes
// short when the disk fills, take the drive out, or change the files
// between two requests.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/port/Platform.h"

namespace subjsort::test {

struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    bool readOnly = false;
    bool directory = false;
};

enum class FileRequest : std::uint8_t { Open, Create, Read, Write, Seek, Length, Close };
constexpr int kFileRequestKinds = 7;

class MemoryFileSystem {
public:
    // The files of the current directory, by name.
    std::map<std::string, MemoryFile> files;

    // --- Faults ----------------------------------------------------------
    // The n-th request of `kind` (counted from 1 since the file system was
    // made) fails with `failure`; with `fromThenOn`, every later one too. A
    // failed write carries its own tag; a failed close still frees the handle.
    void FailNth(FileRequest kind, int n, FileFailure failure, bool fromThenOn = false);
    // Bytes that writes may still take; a write beyond them takes what is
    // left and is cut short. Negative: no limit.
    std::int64_t diskFree = -1;
    // Every request fails as on a drive that is not ready (device condition 2).
    bool driveNotReady = false;
    // Runs before every request (before it is counted), for example to
    // remove a file between two passes.
    std::function<void(MemoryFileSystem&, FileRequest)> beforeRequest;

    // --- What a test reads back -----------------------------------------
    int Requests(FileRequest kind) const { return counts_[static_cast<int>(kind)]; }
    std::vector<FileRequest> log;   // every request, in order
    int OpenHandles() const;

    // --- The platform's file requests, with the same meaning as Platform's.
    // A handle whose file has been removed meanwhile is an invalid handle.
    FileReply Open(ByteSpan name, OpenMode mode, FileHandle* handle);
    FileReply Create(ByteSpan name, FileHandle* handle);
    FileReply Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got);
    FileReply Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag);
    FileReply Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position);
    FileReply Length(FileHandle handle, FileOffset* length);
    FileReply Close(FileHandle handle);

private:
    struct Fault {
        FileRequest kind;
        int n;
        FileFailure failure;
        bool fromThenOn;
    };
    struct OpenFile {
        std::string name;
        bool reading;
        bool writing;
        FileOffset position;
    };

    // Counts the request and answers whether a fault takes it.
    bool Faulted(FileRequest kind, FileFailure* failure);
    MemoryFile* FileOf(FileHandle handle, OpenFile** open);

    int counts_[kFileRequestKinds] = {};
    std::vector<Fault> faults_;
    std::map<FileHandle, OpenFile> handles_;
    FileHandle nextHandle_ = 5;
};

}  // namespace subjsort::test
