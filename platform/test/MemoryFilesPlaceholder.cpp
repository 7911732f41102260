// MemoryFilesPlaceholder.cpp - stands in for the in-memory files until built. Delete when replaced.
#include "platform/test/MemoryFiles.h"

namespace subjsort::test {
// Refuses every file request with a fixed code and never looks at `files`. The handle, count,
// position and length that callers pass in for results are left untouched, so they hold nothing
// new after a call. No handle is ever given out, which agrees with OpenHandles answering 0.
FileReply MemoryFileSystem::Open(ByteSpan, OpenMode, FileHandle*) { return FileReply::Failure(2); }
FileReply MemoryFileSystem::Create(ByteSpan, FileHandle*) { return FileReply::Failure(5); }
FileReply MemoryFileSystem::Read(FileHandle, void*, std::uint16_t, std::uint16_t*) { return FileReply::Failure(6); }
FileReply MemoryFileSystem::Write(FileHandle, const void*, std::uint16_t, std::uint16_t) { return FileReply::Failure(6); }
FileReply MemoryFileSystem::Seek(FileHandle, FileOffset, SeekFrom, FileOffset*) { return FileReply::Failure(6); }
FileReply MemoryFileSystem::Length(FileHandle, FileOffset*) { return FileReply::Failure(6); }
FileReply MemoryFileSystem::Close(FileHandle) { return FileReply::Failure(6); }
int MemoryFileSystem::OpenHandles() const { return 0; }
}  // namespace subjsort::test
