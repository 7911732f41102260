// Files.cpp - the filter host's two files, SUBJ.TXT and SUBJ.WRK, in memory.
//
// SUBJ.TXT is the command's buffer, read only (an open for writing is let
// through, as the count pass asks for it, but a write is refused); SUBJ.WRK
// does not exist until the program creates it. Every other name is a file
// that is not there. The whole of SUBJ.TXT is lent where it lies, so the
// program takes its lines without a copy.
#include <cstring>

#include "services/port/DosCodes.h"
#include "platform/filter/Machine.h"

namespace subjsort::filter {

namespace {

constexpr FileHandle kFirstHandle = 5;   // as DOS hands them out after its own five

constexpr char kInputName[] = "SUBJ.TXT";
constexpr char kWorkName[] = "SUBJ.WRK";

bool Named(ByteSpan name, const char* text) {
    std::size_t length = std::strlen(text);
    return name.length == length && std::memcmp(name.bytes, text, length) == 0;
}

}  // namespace

FilterPlatform::OpenFile* FilterPlatform::Opened(FileHandle handle, FileId* file) {
    FileHandle index = handle - kFirstHandle;
    if (index < 0 || index >= kFiles || !files_[index].open) return nullptr;
    *file = static_cast<FileId>(index);
    return &files_[index];
}

FileOffset FilterPlatform::SizeOf(FileId file) const {
    return static_cast<FileOffset>(file == kInput ? inputLength_ : work.Size());
}

FileReply FilterPlatform::Open(ByteSpan name, OpenMode mode, FileHandle* handle) {
    FileId file = Named(name, kInputName) ? kInput : kWork;
    if (file == kWork && (!Named(name, kWorkName) || !workMade_)) return FileReply::Failure(dos::kFileNotFound);
    if (files_[file].open) return FileReply::Failure(dos::kTooManyOpenFiles);
    files_[file] = OpenFile{true, mode != OpenMode::ReadOnly, 0};
    *handle = kFirstHandle + file;
    return FileReply::Success();
}

FileReply FilterPlatform::Create(ByteSpan name, FileHandle* handle) {
    if (Named(name, kInputName)) return FileReply::Failure(dos::kAccessDenied);
    if (!Named(name, kWorkName)) return FileReply::Failure(dos::kPathNotFound);
    if (files_[kWork].open) return FileReply::Failure(dos::kTooManyOpenFiles);
    work.Clear();
    workMade_ = true;
    files_[kWork] = OpenFile{true, true, 0};
    *handle = kFirstHandle + kWork;
    return FileReply::Success();
}

FileReply FilterPlatform::Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    *got = 0;
    FileId file{};
    OpenFile* open = Opened(handle, &file);
    if (open == nullptr) return FileReply::Failure(dos::kInvalidHandle);
    FileOffset size = SizeOf(file);
    FileOffset take = open->position < size ? size - open->position : 0;
    if (take > count) take = count;
    const std::uint8_t* bytes = file == kInput ? input_ : work.Data();
    if (take > 0) std::memcpy(buffer, bytes + open->position, static_cast<std::size_t>(take));
    open->position += take;
    *got = static_cast<std::uint16_t>(take);
    return FileReply::Success();
}

FileReply FilterPlatform::Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    FileId file{};
    OpenFile* open = Opened(handle, &file);
    if (open == nullptr) return FileReply::Failure(dos::kInvalidHandle, false, tag);
    if (file == kInput || !open->writing) return FileReply::Failure(dos::kAccessDenied, false, tag);
    std::size_t at = static_cast<std::size_t>(open->position);
    if (count == 0) {
        // The file's end is set at the pointer.
        if (at < work.Size()) {
            work.Cut(at);
        } else if (!work.Put(at, nullptr, 0)) {
            ++memoryRefusals_;
            return FileReply::Failure(dos::kOutOfMemory, false, tag);
        }
        return FileReply::Success();
    }
    if (!work.Put(at, data, count)) {
        ++memoryRefusals_;
        return FileReply::Failure(dos::kOutOfMemory, false, tag);
    }
    open->position += count;
    return FileReply::Success();
}

FileReply FilterPlatform::Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    FileId file{};
    OpenFile* open = Opened(handle, &file);
    if (open == nullptr) return FileReply::Failure(dos::kInvalidHandle);
    FileOffset base = from == SeekFrom::Start ? 0 : from == SeekFrom::Current ? open->position : SizeOf(file);
    if (base + offset < 0) return FileReply::Failure(dos::kOtherCode);
    open->position = base + offset;
    *position = open->position;
    return FileReply::Success();
}

FileReply FilterPlatform::Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got) {
    *bytes = nullptr;
    *got = 0;
    FileId file{};
    OpenFile* open = Opened(handle, &file);
    if (open == nullptr) return FileReply::Failure(dos::kInvalidHandle);
    if (file != kInput) return FileReply::Success();   // the work file is read, if ever, by Read
    FileOffset size = SizeOf(file);
    FileOffset lent = offset < size ? size - offset : 0;
    if (lent > FileOffset{0xFFFFFFF0}) lent = FileOffset{0xFFFFFFF0};
    *bytes = input_ + (offset < size ? offset : size);
    *got = static_cast<std::uint32_t>(lent);
    open->position = offset + lent;
    return FileReply::Success();
}

FileReply FilterPlatform::Length(FileHandle handle, FileOffset* length) {
    FileId file{};
    if (Opened(handle, &file) == nullptr) return FileReply::Failure(dos::kInvalidHandle);
    *length = SizeOf(file);
    return FileReply::Success();
}

FileReply FilterPlatform::Close(FileHandle handle) {
    FileId file{};
    OpenFile* open = Opened(handle, &file);
    if (open == nullptr) return FileReply::Failure(dos::kInvalidHandle);
    *open = OpenFile{};
    return FileReply::Success();
}

}  // namespace subjsort::filter
