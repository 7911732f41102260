// MemoryFiles.h - an in-memory file system with injectable faults, for tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace subjsort::test {

struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    bool readOnly = false;
    bool directory = false;
};

class MemoryFileSystem {
public:
    // The files of the current directory, by name.
    std::map<std::string, MemoryFile> files;

    // The platform's file requests, with the same meaning as Platform's.
    FileReply Open(ByteSpan name, OpenMode mode, FileHandle* handle);
    FileReply Create(ByteSpan name, FileHandle* handle);
    FileReply Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got);
    FileReply Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag);
    FileReply Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position);
    FileReply Length(FileHandle handle, FileOffset* length);
    FileReply Close(FileHandle handle);

    int OpenHandles() const;
};

}  // namespace subjsort::test
