// Files.cpp - files through DOS's handle services, read ahead and gathered in one buffer below 640 KB.
//
// DOS reads into and writes from real-mode addresses, and the program's
// memory may lie in extended memory, so every transfer goes through one
// buffer in conventional memory: bytes read ahead of the file pointer, or
// writes gathered until the buffer is full or another request needs DOS.
// A fault of a gathered write is charged to the write it belongs to.
#include <cstring>

#include "services/port/DosCodes.h"
#include "platform/dos/Machine.h"

namespace subjsort {

namespace {

// DOS has function 59h (extended error) from version 3.0 on. The comparison with dosVersion_ takes
// the major version in the high byte and the minor in the low one.
constexpr std::uint16_t kExtendedErrors = 0x0300;
// Longest name in bytes without its NUL, so a name buffer has kMaxName + 1 bytes.
constexpr int kMaxName = 127;

std::uint16_t Low16(std::uint32_t value) { return static_cast<std::uint16_t>(value & 0xFFFF); }
// An entry of gatheredWrites_ packs two 16-bit values: the write's tag in the low half and, in the
// high half, the buffer offset just behind its last byte. A write with tag 7 that ends at byte 300
// is 0x012C0007.
std::uint16_t TagOf(std::uint32_t gathered) { return static_cast<std::uint16_t>(gathered & 0xFFFF); }
std::uint16_t EndOf(std::uint32_t gathered) { return static_cast<std::uint16_t>(gathered >> 16); }

}  // namespace

// Every file request of this file passes through here except the extended error query. The reply
// is a device failure, a DOS error code or success, tested in that order; the tag goes into a
// failure so that it names the write it belongs to. DOS's results stay in `registers` for the
// caller.
FileReply DosPlatform::Request(Registers& registers, std::uint16_t tag) {
    // A zero segment stands for the program's own data segment. Flush and Refill set DS
    // themselves, as their transfers use the buffer in conventional memory.
    if (registers.ds == 0) registers.ds = program_ds;
    if (registers.es == 0) registers.es = program_ds;
    // Cleared right before the call, or a device error of an earlier request would be charged to
    // this one.
    device_failed = 0;
    CallInterrupt(0x21, &registers);
    // A device error is reported as its condition, also when DOS (before
    // 3.1, where a request cannot be failed) went on as if it had worked.
    if (device_failed != 0) return FileReply::Failure(device_condition, true, tag);
    if (!registers.carry()) return FileReply::Success();
    std::uint8_t code = static_cast<std::uint8_t>(registers.eax);
    if (dosVersion_ >= kExtendedErrors) {
        // A second set of registers keeps the results of the failed request intact. The query must
        // follow that request directly, since another DOS call in between could replace the error
        // it reports.
        Registers extended;
        extended.eax = 0x5900;
        extended.ebx = 0;
        CallInterrupt(0x21, &extended);
        code = static_cast<std::uint8_t>(extended.eax);
    }
    return FileReply::Failure(code, false, tag);
}

namespace {

// The name as DOS wants it, ended by a NUL; false when it is too long.
bool ToAsciiz(ByteSpan name, char (&asciiz)[kMaxName + 1]) {
    // A name of exactly 127 bytes still fits: its NUL goes to index 127, the last of the array.
    if (name.length > kMaxName) return false;
    std::memcpy(asciiz, name.bytes, name.length);
    asciiz[name.length] = 0;
    return true;
}

}  // namespace

// Makes the open or create request in `registers` (AH and its settings
// given, DS:DX set here to the name) and takes the handle DOS gives back.
FileReply DosPlatform::OpenByName(ByteSpan name, Registers& registers, FileHandle* handle) {
    char asciiz[kMaxName + 1];
    if (!ToAsciiz(name, asciiz)) return FileReply::Failure(dos::kPathNotFound);
    // The name lies on the stack. Its offset alone is enough because DS and SS are the same
    // segment, and Request fills in DS.
    registers.edx = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(asciiz));
    FileReply reply = Request(registers);
    if (!reply.ok()) return reply;
    FileHandle opened = Low16(registers.eax);
    // The handle is an index into position_ and dosPosition_, so one past their range cannot be
    // kept. It is closed again, or DOS would hold it open with nobody knowing its number.
    if (opened >= kMaxHandles) {
        Registers closing;
        closing.eax = 0x3E00;
        closing.ebx = static_cast<std::uint32_t>(opened);
        Request(closing);
        return FileReply::Failure(dos::kTooManyOpenFiles);
    }
    // DOS starts a newly opened handle at byte 0. position_ is the file pointer the caller sees,
    // dosPosition_ the one DOS has; they drift apart while bytes are read ahead or gathered.
    position_[opened] = dosPosition_[opened] = 0;
    *handle = opened;
    return reply;
}

FileReply DosPlatform::Open(ByteSpan name, OpenMode mode, FileHandle* handle) {
    Registers registers;
    // DOS takes the access in AL: 0 reads, 1 writes, 2 does both, so ReadWrite makes AX 3D02h.
    std::uint32_t access = mode == OpenMode::ReadWrite ? 2 : mode == OpenMode::WriteOnly ? 1 : 0;
    registers.eax = 0x3D00 | access;
    return OpenByName(name, registers, handle);
}

// DOS function 3Ch cuts an existing file of that name to length zero.
FileReply DosPlatform::Create(ByteSpan name, FileHandle* handle) {
    Registers registers;
    registers.eax = 0x3C00;
    registers.ecx = 0;   // ordinary attributes
    return OpenByName(name, registers, handle);
}

// Brings DOS's file pointer to `position`, with no request when it is already there, as in
// sequential reads and writes. After a failure dosPosition_ keeps its old value.
FileReply DosPlatform::MoveTo(FileHandle handle, std::uint32_t position) {
    if (dosPosition_[handle] == position) return FileReply::Success();
    Registers registers;
    registers.eax = 0x4200;
    registers.ebx = static_cast<std::uint32_t>(handle);
    // The position goes in CX:DX: 0x00018000 becomes CX = 1 and DX = 8000h.
    registers.ecx = position >> 16;
    registers.edx = position & 0xFFFF;
    FileReply reply = Request(registers);
    if (reply.ok()) dosPosition_[handle] = position;
    return reply;
}

// Writes the gathered bytes out in one DOS request. Gathering ends before anything can fail, so
// after a failure the bytes are dropped and not tried again by a later request.
FileReply DosPlatform::Flush() {
    if (bufferUse_ != BufferUse::Gather) return FileReply::Success();
    bufferUse_ = BufferUse::None;
    gatherRoom_ = 0;
    FileHandle handle = bufferHandle_;
    position_[handle] = bufferStart_ + bufferBytes_;
    // Nothing may be sent here: a DOS write of 0 bytes would set the file's end at DOS's file
    // pointer.
    if (bufferBytes_ == 0) return FileReply::Success();
    std::uint16_t bytes = bufferBytes_;
    bufferBytes_ = 0;
    std::uint16_t firstTag = TagOf(gatheredWrites_[0]);
    FileReply moved = MoveTo(handle, bufferStart_);
    // None of the bytes were written, so the failure belongs to the first gathered write.
    if (!moved.ok()) return FileReply::Failure(moved.failure.code, moved.failure.device, firstTag);
    Registers registers;
    registers.eax = 0x4000;
    registers.ebx = static_cast<std::uint32_t>(handle);
    registers.ecx = bytes;
    // The linear address is split into a segment and an offset below 16: 12345h becomes
    // 1234h:0005h.
    registers.ds = static_cast<std::uint16_t>(bufferLinear_ >> 4);
    registers.edx = bufferLinear_ & 15;
    FileReply reply = Request(registers, firstTag);
    if (!reply.ok()) return reply;
    std::uint16_t written = Low16(registers.eax);
    // DOS moved only over the bytes it took, which on a full disk may be fewer than asked.
    dosPosition_[handle] += written;
    if (written < bytes) {
        // The first gathered write that did not get all its bytes.
        int index = 0;
        while (index + 1 < gathered_ && EndOf(gatheredWrites_[index]) <= written) ++index;
        // With writes ending at 100, 250 and 400 and 250 bytes written, the first two are complete
        // and the third one's tag is returned.
        return FileReply::Short(TagOf(gatheredWrites_[index]));
    }
    return reply;
}

// Fills the buffer from `position` on. Gathered writes must have been flushed before, as Read and
// Lend do, because the buffer is overwritten.
FileReply DosPlatform::Refill(FileHandle handle, std::uint32_t position) {
    bufferUse_ = BufferUse::None;
    gatherRoom_ = 0;
    FileReply moved = MoveTo(handle, position);
    if (!moved.ok()) return moved;
    Registers registers;
    registers.eax = 0x3F00;
    registers.ebx = static_cast<std::uint32_t>(handle);
    registers.ecx = kBufferBytes;
    registers.ds = static_cast<std::uint16_t>(bufferLinear_ >> 4);
    registers.edx = bufferLinear_ & 15;
    FileReply reply = Request(registers);
    if (!reply.ok()) return reply;
    // The window becomes valid only after a read that worked. Zero bytes are a success too and
    // mean that `position` is at or behind the file's end.
    bufferUse_ = BufferUse::ReadAhead;
    bufferHandle_ = handle;
    bufferStart_ = position;
    bufferBytes_ = Low16(registers.eax);
    dosPosition_[handle] = position + bufferBytes_;
    return reply;
}

FileReply DosPlatform::Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) {
    *got = 0;
    if (handle < 0 || handle >= kMaxHandles) return FileReply::Failure(dos::kInvalidHandle);
    if (bufferLinear_ == 0) return FileReply::Failure(dos::kOutOfMemory);
    // Reads and writes share the one buffer, so gathered bytes of whatever handle go out first. A
    // failure returned here belongs to an earlier write and carries its tag.
    FileReply flushed = Flush();
    if (!flushed.ok()) return flushed;
    auto* target = static_cast<std::uint8_t*>(buffer);
    std::uint16_t done = 0;
    while (done < count) {
        std::uint32_t position = position_[handle];
        bool inWindow = bufferUse_ == BufferUse::ReadAhead && bufferHandle_ == handle &&
                        position >= bufferStart_ && position < bufferStart_ + bufferBytes_;
        if (!inWindow) {
            FileReply refilled = Refill(handle, position);
            if (!refilled.ok()) return refilled;
            if (bufferBytes_ == 0) break;   // the end of the file
        }
        std::uint32_t at = position - bufferStart_;
        // With 60 bytes left in the window and 100 wanted, 60 are copied, the next round refills
        // the buffer, and 40 more follow.
        std::uint32_t piece = bufferBytes_ - at;
        if (piece > static_cast<std::uint32_t>(count - done)) piece = count - done;
        std::memcpy(target + done, Pointer(bufferLinear_ + at), piece);
        done = static_cast<std::uint16_t>(done + piece);
        position_[handle] = position + piece;
    }
    *got = done;
    return FileReply::Success();
}

// Gives a pointer into the buffer instead of a copy; the bytes hold only until the buffer is
// filled or gathered into again. Success with a null pointer means nothing could be lent and the
// caller should read for itself; a pointer with *got = 0 means the end of the file.
FileReply DosPlatform::Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got) {
    *bytes = nullptr;
    *got = 0;
    if (handle < 0 || handle >= kMaxHandles) return FileReply::Failure(dos::kInvalidHandle);
    // Without the buffer, or where DOS could not place the pointer, the
    // caller's own read says why.
    if (bufferLinear_ == 0 || offset < 0 || offset > FileOffset{0xFFFFFFFF}) return FileReply::Success();
    FileReply flushed = Flush();
    if (!flushed.ok()) return flushed;
    const auto position = static_cast<std::uint32_t>(offset);
    bool inWindow = bufferUse_ == BufferUse::ReadAhead && bufferHandle_ == handle && position >= bufferStart_ &&
                    position < bufferStart_ + bufferBytes_;
    // A window already there is lent from `offset` to its end, however little that is: for 500
    // bytes read from 1000, offset 1200 gives 300 bytes and leaves the file pointer at 1500.
    if (!inWindow) {
        FileReply refilled = Refill(handle, position);
        if (!refilled.ok()) return refilled;
    }
    // As a read of the bytes lent: the file pointer stands behind them.
    std::uint32_t at = position - bufferStart_;
    *bytes = static_cast<const std::uint8_t*>(Pointer(bufferLinear_ + at));
    *got = bufferBytes_ - at;
    position_[handle] = bufferStart_ + bufferBytes_;
    return FileReply::Success();
}

// The file pointer is moved for good, not put back after the read. *got is set by Read, so a
// failed seek leaves it untouched.
FileReply DosPlatform::ReadAtSlowly(FileHandle handle, FileOffset offset, void* buffer, std::uint16_t count,
                                    std::uint16_t* got) {
    FileOffset reached = 0;
    FileReply sought = Seek(handle, offset, SeekFrom::Start, &reached);
    if (!sought.ok()) return sought;
    return Read(handle, buffer, count, got);
}

// Copies the bytes into the buffer and mostly returns before DOS has seen them. A fault may thus
// come back from a later call, with the tag of the write it belongs to.
FileReply DosPlatform::WriteSlowly(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
    if (handle < 0 || handle >= kMaxHandles) return FileReply::Failure(dos::kInvalidHandle, false, tag);
    // Bytes read ahead from this file would be out of date after the write.
    if (bufferUse_ == BufferUse::ReadAhead && bufferHandle_ == handle) bufferUse_ = BufferUse::None;
    if (bufferUse_ == BufferUse::Gather && bufferHandle_ == handle) position_[handle] = bufferStart_ + bufferBytes_;
    if (count == 0) {
        // Sets the file's end at the file pointer.
        FileReply flushed = Flush();
        if (!flushed.ok()) return flushed;
        // DOS cuts or extends the file at its own pointer, which may be elsewhere after reading
        // ahead, so it is moved first.
        FileReply moved = MoveTo(handle, position_[handle]);
        if (!moved.ok()) return FileReply::Failure(moved.failure.code, moved.failure.device, tag);
        Registers registers;
        registers.eax = 0x4000;
        registers.ebx = static_cast<std::uint32_t>(handle);
        registers.ecx = 0;
        return Request(registers, tag);
    }
    if (bufferLinear_ == 0) return FileReply::Failure(dos::kOutOfMemory, false, tag);
    // The buffer gathers one unbroken run for one handle. If the flush fails, none of the new
    // bytes have been taken.
    if (bufferUse_ == BufferUse::Gather &&
        (bufferHandle_ != handle || bufferStart_ + bufferBytes_ != position_[handle])) {
        FileReply flushed = Flush();
        if (!flushed.ok()) return flushed;
    }
    const auto* source = static_cast<const std::uint8_t*>(data);
    std::uint16_t done = 0;
    while (done < count) {
        // Either the bytes or the entries can run out first. A buffer that this write fills
        // exactly stays unwritten until the next piece or another request needs it out.
        if (bufferUse_ == BufferUse::Gather && (bufferBytes_ == kBufferBytes || gathered_ == kMaxGathered)) {
            FileReply flushed = Flush();
            if (!flushed.ok()) return flushed;
        }
        if (bufferUse_ != BufferUse::Gather) {
            bufferUse_ = BufferUse::Gather;
            bufferHandle_ = handle;
            bufferStart_ = position_[handle];
            bufferBytes_ = 0;
            gathered_ = 0;
        }
        // A write larger than the room is split: with 100 bytes free and 250 to write, 100 finish
        // this buffer and 150 start the next. Each piece gets its own entry with the same tag.
        std::uint32_t piece = kBufferBytes - bufferBytes_;
        if (piece > static_cast<std::uint32_t>(count - done)) piece = count - done;
        std::memcpy(Pointer(bufferLinear_ + bufferBytes_), source + done, piece);
        bufferBytes_ = static_cast<std::uint16_t>(bufferBytes_ + piece);
        done = static_cast<std::uint16_t>(done + piece);
        position_[handle] += piece;
        gatheredWrites_[gathered_] = static_cast<std::uint32_t>(bufferBytes_) << 16 | tag;
        ++gathered_;
    }
    // The room is given as 0 once fewer than two entries are free, even if bytes are left. Flush,
    // Refill and FinishFiles set it to 0 as well, since the buffer then no longer gathers.
    gatherRoom_ = gathered_ <= kMaxGathered - 2 ? static_cast<std::uint16_t>(kBufferBytes - bufferBytes_) : 0;
    return FileReply::Success();
}

// Changes position_ only; DOS's pointer follows at the next transfer through MoveTo. Bytes read
// ahead are kept, so a seek inside the window needs no new read.
FileReply DosPlatform::Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) {
    if (handle < 0 || handle >= kMaxHandles) return FileReply::Failure(dos::kInvalidHandle);
    FileReply flushed = Flush();
    if (!flushed.ok()) return flushed;
    FileOffset base = 0;
    if (from == SeekFrom::Current) base = position_[handle];
    if (from == SeekFrom::End) {
        FileOffset length = 0;
        FileReply measured = Length(handle, &length);
        if (!measured.ok()) return measured;
        base = length;
    }
    FileOffset target = base + offset;
    // DOS positions have 32 bits. From position 100, an offset of -101 gives -1 and fails, with
    // the file pointer unmoved.
    if (target < 0 || target > FileOffset{0xFFFFFFFF}) return FileReply::Failure(dos::kInvalidFunction);
    position_[handle] = static_cast<std::uint32_t>(target);
    *position = target;
    return FileReply::Success();
}

// Measures by moving DOS's pointer to the end of the file, after a flush so that gathered bytes
// count. The caller's position_ stays, and the next transfer moves DOS back.
FileReply DosPlatform::Length(FileHandle handle, FileOffset* length) {
    if (handle < 0 || handle >= kMaxHandles) return FileReply::Failure(dos::kInvalidHandle);
    FileReply flushed = Flush();
    if (!flushed.ok()) return flushed;
    Registers registers;
    registers.eax = 0x4202;
    registers.ebx = static_cast<std::uint32_t>(handle);
    FileReply reply = Request(registers);
    if (!reply.ok()) return reply;
    // The new position comes back in DX:AX: DX = 1 and AX = 8000h make 98304.
    std::uint32_t end = ((registers.edx & 0xFFFF) << 16) | (registers.eax & 0xFFFF);
    dosPosition_[handle] = end;
    *length = end;
    return reply;
}

FileReply DosPlatform::Close(FileHandle handle) {
    if (handle < 0 || handle >= kMaxHandles) return FileReply::Failure(dos::kInvalidHandle);
    FileReply flushed = FileReply::Success();
    if (bufferUse_ == BufferUse::Gather && bufferHandle_ == handle) flushed = Flush();
    // DOS may give the same handle number to the next file opened, which must not be served from
    // this file's bytes.
    if (bufferUse_ == BufferUse::ReadAhead && bufferHandle_ == handle) bufferUse_ = BufferUse::None;
    Registers registers;
    registers.eax = 0x3E00;
    registers.ebx = static_cast<std::uint32_t>(handle);
    FileReply closed = Request(registers);
    // The handle is closed even if the flush failed, but the lost write is the failure reported.
    return flushed.ok() ? closed : flushed;
}

// Forgets the buffer without writing it, so gathered bytes that matter have to be flushed before.
void DosPlatform::FinishFiles() {
    bufferUse_ = BufferUse::None;
    gatherRoom_ = 0;
}

}  // namespace subjsort
