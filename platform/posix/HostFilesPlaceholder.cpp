// HostFilesPlaceholder.cpp - stands in for the host files until built. Delete when replaced.
#include "platform/posix/HostPlatform.h"

namespace subjsort {
// Each call here refuses at once with a fixed DOS error code and makes no system call; opening
// reports 2, file not found, and leaves *handle unwritten.
FileReply HostPlatform::Open(ByteSpan, OpenMode, FileHandle*) { return FileReply::Failure(2); }
FileReply HostPlatform::Create(ByteSpan, FileHandle*) { return FileReply::Failure(5); }
// 6 is DOS's invalid handle, consistent with Open and Create never giving one out; *got stays
// unset.
FileReply HostPlatform::Read(FileHandle, void*, std::uint16_t, std::uint16_t*) { return FileReply::Failure(6); }
FileReply HostPlatform::Write(FileHandle, const void*, std::uint16_t, std::uint16_t) { return FileReply::Failure(6); }
FileReply HostPlatform::Seek(FileHandle, FileOffset, SeekFrom, FileOffset*) { return FileReply::Failure(6); }
FileReply HostPlatform::Length(FileHandle, FileOffset*) { return FileReply::Failure(6); }
FileReply HostPlatform::Close(FileHandle) { return FileReply::Failure(6); }
}  // namespace subjsort
