// Files.cpp - the in-memory file system that tests run the program's files on.
#include "platform/test/Files.h"

#include <algorithm>
#include <cstring>

#include "services/port/DosCodes.h"
#include "platform/test/Machine.h"

namespace subjsort::test {

using namespace dos;

namespace {

// Turns an injected failure into a reply, keeping its device flag beside the code. Only Write
// passes a tag; the other requests leave it 0.
FileReply FailedWith(const FileFailure& failure, std::uint16_t tag = 0) {
    return FileReply::Failure(failure.code, failure.device, tag);
}

// Copies by length, since the name comes as a span and need not end in NUL. The path is filled
// even when the answer is false: there are no subdirectories here, so a name holding a slash or a
// NUL byte is refused.
bool NameOf(ByteSpan name, std::string* path) {
    path->assign(reinterpret_cast<const char*>(name.bytes), name.length);
    return path->find('/') == std::string::npos && path->find('\0') == std::string::npos;
}

}  // namespace

// Here n is compared with the running count for that kind, which this call does not reset. After
// three reads, n = 4 hits the next one, while n = 2 without fromThenOn no longer fires.
void MemoryFileSystem::FailNth(FileRequest kind, int n, FileFailure failure, bool fromThenOn) {
    faults_.push_back(Fault{kind, n, failure, fromThenOn});
}

int MemoryFileSystem::OpenHandles() const { return static_cast<int>(handles_.size()); }

// Each request passes through here before it looks at its handle or name, so requests that then
// fail for other reasons are counted and logged too. A true answer means that failure has been
// filled in.
bool MemoryFileSystem::Faulted(FileRequest kind, FileFailure* failure) {
    // The hook runs before the count and the fault search, so a fault it adds can already strike
    // this request.
    if (beforeRequest) beforeRequest(*this, kind);
    int n = ++counts_[static_cast<int>(kind)];
    log.push_back(kind);
    // Comes before the planned faults and overrides them, whatever the kind of request.
    if (driveNotReady) {
        failure->code = kDriveNotReady;
        failure->device = true;
        return true;
    }
    for (const Fault& fault : faults_) {
        // The first matching entry wins, in the order the faults were added. With n = 3, a plain
        // fault strikes the third request alone, and fromThenOn strikes the third and all later
        // ones.
        if (fault.kind == kind && (n == fault.n || (fault.fromThenOn && n > fault.n))) {
            *failure = fault.failure;
            return true;
        }
    }
    return false;
}

// Looks the file up by name on each request, so handles open on one name share its bytes but keep
// their own positions. Null means an unknown handle or a name no longer in files; open is then
// left unset.
MemoryFile* MemoryFileSystem::FileOf(FileHandle handle, OpenFile** open) {
    auto found = handles_.find(handle);
    if (found == handles_.end()) return nullptr;
    auto file = files.find(found->second.name);
    if (file == files.end()) return nullptr;
    *open = &found->second;
    return &file->second;
}

FileReply MemoryFileSystem::Open(ByteSpan name, OpenMode mode, FileHandle* handle) {
    FileFailure failure;
    if (Faulted(FileRequest::Open, &failure)) return FailedWith(failure);
    std::string path;
    if (!NameOf(name, &path)) return FileReply::Failure(kPathNotFound);
    auto found = files.find(path);
    if (found == files.end()) return FileReply::Failure(kFileNotFound);
    bool writing = mode != OpenMode::ReadOnly;
    // A directory is refused in every mode, a read-only file only when the mode allows writing.
    if (found->second.directory || (writing && found->second.readOnly)) return FileReply::Failure(kAccessDenied);
    *handle = nextHandle_++;
    handles_[*handle] = OpenFile{path, mode != OpenMode::WriteOnly, writing, 0};
    return FileReply::Success();
}

FileReply MemoryFileSystem::Create(ByteSpan name, FileHandle* handle) {
    FileFailure failure;
    if (Faulted(FileRequest::Create, &failure)) return FailedWith(failure);
    std::string path;
    if (!NameOf(name, &path)) return FileReply::Failure(kPathNotFound);
    auto found = files.find(path);
    if (found != files.end() && (found->second.directory || found->second.readOnly))
        return FileReply::Failure(kAccessDenied);
    // An existing file is replaced by an empty one. Older handles on that name stay open and now
    // see the empty file, at their old positions.
    files[path] = MemoryFile{};
    *handle = nextHandle_++;
    handles_[*handle] = OpenFile{path, true, true, 0};
    return FileReply::Success();
}

FileReply MemoryFileSystem::Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    *got = 0;
    FileFailure failure;
    if (Faulted(FileRequest::Read, &failure)) return FailedWith(failure);
    OpenFile* open = nullptr;
    MemoryFile* file = FileOf(handle, &open);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    if (!open->reading) return FileReply::Failure(kAccessDenied);
    FileOffset size = static_cast<FileOffset>(file->bytes.size());
    // With 100 bytes and the position at 90, a count of 32 gives 10. At position 120 the
    // difference is -20, which the clamp turns into 0: success with nothing read.
    FileOffset n = std::clamp<FileOffset>(size - open->position, 0, count);
    if (n > 0) std::memcpy(buffer, file->bytes.data() + open->position, static_cast<std::size_t>(n));
    open->position += n;
    *got = static_cast<std::uint16_t>(n);
    return FileReply::Success();
}

FileReply MemoryFileSystem::Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    FileFailure failure;
    if (Faulted(FileRequest::Write, &failure)) return FailedWith(failure, tag);
    OpenFile* open = nullptr;
    MemoryFile* file = FileOf(handle, &open);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle, false, tag);
    if (!open->writing) return FileReply::Failure(kAccessDenied, false, tag);
    std::size_t at = static_cast<std::size_t>(open->position);
    if (count == 0) {
        file->bytes.resize(at);   // the file's end is set at the pointer
        return FileReply::Success();
    }
    std::uint16_t take = count;
    // A negative diskFree means no limit. With 10 left and a count of 16, 10 bytes are written,
    // diskFree drops to 0 and the reply is Short with the tag.
    if (diskFree >= 0 && diskFree < count) take = static_cast<std::uint16_t>(diskFree);
    // Writing past the end first grows the file, and resize fills the gap with zeros.
    if (file->bytes.size() < at + take) file->bytes.resize(at + take);
    if (take > 0) std::memcpy(file->bytes.data() + at, data, take);
    open->position += take;
    if (diskFree >= 0) diskFree -= take;
    return take == count ? FileReply::Success() : FileReply::Short(tag);
}

FileReply MemoryFileSystem::Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    FileFailure failure;
    if (Faulted(FileRequest::Seek, &failure)) return FailedWith(failure);
    OpenFile* open = nullptr;
    MemoryFile* file = FileOf(handle, &open);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    FileOffset base = from == SeekFrom::Start     ? 0
                      : from == SeekFrom::Current ? open->position
                                                  : static_cast<FileOffset>(file->bytes.size());
    // Only a position before the start is refused, and the handle then keeps its old one. Past the
    // end is allowed: Read finds nothing there.
    if (base + offset < 0) return FileReply::Failure(kOtherCode);
    open->position = base + offset;
    *position = open->position;
    return FileReply::Success();
}

FileReply MemoryFileSystem::Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes,
                                  std::uint32_t* got) {
    *bytes = nullptr;
    *got = 0;
    if (lendBytes == 0) return FileReply::Success();
    FileFailure failure;
    // A loan counts as a Read, so faults planned for Read strike it as well.
    if (Faulted(FileRequest::Read, &failure)) return FailedWith(failure);
    OpenFile* open = nullptr;
    MemoryFile* file = FileOf(handle, &open);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    if (!open->reading) return FileReply::Failure(kAccessDenied);
    FileOffset size = static_cast<FileOffset>(file->bytes.size());
    FileOffset n = std::clamp<FileOffset>(size - offset, 0, lendBytes);
    // The bytes are a copy, so later writes do not show in them. The next loan that gets this far
    // frees this one, on whichever handle it is made. At least one byte is allocated, so an empty
    // loan still has a non-null pointer.
    loan_.reset(new std::uint8_t[static_cast<std::size_t>(n > 0 ? n : 1)]);
    if (n > 0) std::memcpy(loan_.get(), file->bytes.data() + offset, static_cast<std::size_t>(n));
    // The loan moves the handle's position to just after the lent bytes.
    open->position = offset + n;
    *bytes = loan_.get();
    *got = static_cast<std::uint32_t>(n);
    return FileReply::Success();
}

FileReply MemoryFileSystem::Length(FileHandle handle, FileOffset* length) {
    FileFailure failure;
    if (Faulted(FileRequest::Length, &failure)) return FailedWith(failure);
    OpenFile* open = nullptr;
    MemoryFile* file = FileOf(handle, &open);
    if (file == nullptr) return FileReply::Failure(kInvalidHandle);
    *length = static_cast<FileOffset>(file->bytes.size());
    return FileReply::Success();
}

FileReply MemoryFileSystem::Close(FileHandle handle) {
    FileFailure failure;
    bool faulted = Faulted(FileRequest::Close, &failure);
    // The handle is gone even when a fault was planned, so closing again after a failed close
    // answers kInvalidHandle. An unknown handle outranks the planned fault.
    if (handles_.erase(handle) == 0) return FileReply::Failure(kInvalidHandle);
    return faulted ? FailedWith(failure) : FileReply::Success();
}

// The test double's file requests: a moment for the test, then the file system.
FileReply TestPlatform::Open(ByteSpan name, OpenMode mode, FileHandle* handle) {
    At(Moment::FileRequest);
    return fs.Open(name, mode, handle);
}
FileReply TestPlatform::Create(ByteSpan name, FileHandle* handle) {
    At(Moment::FileRequest);
    return fs.Create(name, handle);
}
FileReply TestPlatform::Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    At(Moment::FileRequest);
    return fs.Read(handle, buffer, count, got);
}
FileReply TestPlatform::Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    At(Moment::FileRequest);
    return fs.Write(handle, data, count, tag);
}
FileReply TestPlatform::Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    At(Moment::FileRequest);
    return fs.Seek(handle, offset, from, position);
}
FileReply TestPlatform::Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got) {
    // With lending switched off, the base class answers, and no moment is signalled here.
    if (fs.lendBytes == 0) return Platform::Lend(handle, offset, bytes, got);
    At(Moment::FileRequest);
    return fs.Lend(handle, offset, bytes, got);
}
FileReply TestPlatform::Length(FileHandle handle, FileOffset* length) {
    At(Moment::FileRequest);
    return fs.Length(handle, length);
}
FileReply TestPlatform::Close(FileHandle handle) {
    At(Moment::FileRequest);
    return fs.Close(handle);
}

}  // namespace subjsort::test
