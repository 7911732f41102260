// Channels.cpp - numbered file channels and the file operations that the passes share.
#include "services/files/Channels.h"

#include <cstddef>
#include <cstring>

#include "services/port/DosCodes.h"
#include "services/Host.h"
#include "services/cpu/Cpu.h"
#include "services/files/FailureNumbers.h"
#include "services/files/LineStop.h"
#include "services/files/fast/LineStopByWords.h"
#include "services/runtime/RunTime.h"

namespace subjsort {

namespace {

constexpr std::uint16_t kReadBufferBytes = 128;
// The fixed part of the open-file record (access, handle, position, read
// counters); a channel open for input access adds its read buffer to it.
constexpr std::uint16_t kRecordBytes = 16;

// Strings this long or longer are announced to the host before they are filled.
constexpr std::uint32_t kPrepareBytes = 8192;

constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kLineEnd[2] = {kCarriageReturn, kLineFeed};

struct Channel {
    bool open;
    Access access;
    FileHandle handle;
    StringRef record;          // the open-file record in string space
    FileOffset position;       // binary: bytes read; output: bytes written
    FileOffset bufferOffset;   // input: file offset of the piece's first byte
    std::uint32_t count;       // input: bytes in the piece
    std::uint32_t taken;       // input: bytes of the piece already taken
    // Input: the piece of the file at hand: the bytes that the host lends
    // from where it read them ahead, or else those read into the buffer.
    const std::uint8_t* piece;
    std::uint8_t* buffer;      // input: the read buffer, inside the record
};

Channel channels[kLastChannel + 1];   // index 0 is never used

// ReadLine gathers a line here when it spans refills, and then makes one
// string of its length, so that a long line is copied once and no partial
// line is ever held in string space. ReadBlock passes a short block's bytes
// through it.
std::uint8_t lineBuffer[kMaxStringLength];

bool IsChannel(int channel) { return channel >= 1 && channel <= kLastChannel; }

// The answer is taken by value and only its kind looked at here: an answer
// that comes back in a register stays there. Held in memory for the raise, it
// would be stored a piece at a time and read back whole, which stalls every
// request until the pieces have landed (bench/TRICKS.md: C07).
[[noreturn]] SUBJSORT_COLD void RaiseFailed(FileReply reply, std::uint16_t location) {
    RaiseFileFailure(reply, location);
}

inline void Check(FileReply reply, std::uint16_t location) {
    if (reply.kind != FileReply::Done) RaiseFailed(reply, location);
}

bool NotFound(const FileReply& reply) {
    return reply.kind == FileReply::Failed && !reply.failure.device && reply.failure.code == dos::kFileNotFound;
}

// Whether the channel is open with `access`: its first two bytes, `open`
// and `access`, compared at once, one test a line for the passes' reads
// and writes where two bytes were two (bench/TRICKS.md: C36).
static_assert(sizeof(bool) == 1 && sizeof(Access) == 1 && offsetof(Channel, open) == 0 && offsetof(Channel, access) == 1);
bool OpenWith(const Channel& channel, Access access) {
    const std::uint8_t wanted[2] = {1, static_cast<std::uint8_t>(access)};
    return std::memcmp(&channel, wanted, sizeof wanted) == 0;
}

Channel& OpenFor(int channel, Access access, std::uint16_t location) {
    if (!IsChannel(channel)) RaiseError(error::kBadChannel, location);
    Channel& open = channels[channel];
    if (!OpenWith(open, access)) RaiseError(open.open ? error::kBadChannelMode : error::kBadChannel, location);
    return open;
}

Channel& AnyOpen(int channel, std::uint16_t location) {
    if (!IsChannel(channel) || !channels[channel].open) RaiseError(error::kBadChannel, location);
    return channels[channel];
}

// The open sequence of each access; a missing file is created where the
// access allows it.
FileReply OpenFile(ByteSpan name, Access access, FileHandle* handle) {
    switch (access) {
    case Access::Binary: {
        static constexpr OpenMode kTries[] = {OpenMode::ReadWrite, OpenMode::WriteOnly, OpenMode::ReadOnly};
        FileReply reply;
        for (OpenMode mode : kTries) {
            reply = Host().Open(name, mode, handle);
            if (reply.ok()) return reply;
            if (NotFound(reply)) return Host().Create(name, handle);
        }
        return reply;   // the refusal of the open for reading only
    }
    case Access::Input:
        return Host().Open(name, OpenMode::ReadOnly, handle);
    case Access::Output: {
        FileReply reply = Host().Open(name, OpenMode::WriteOnly, handle);
        if (NotFound(reply)) return Host().Create(name, handle);
        return reply;
    }
    }
    return FileReply::Failure(dos::kInvalidFunction);
}

// Makes `count` bytes at `piece` the channel's piece.
void SetPiece(Channel& channel, const std::uint8_t* piece, std::uint32_t count) {
    channel.piece = piece;
    channel.count = count;
}

// The first CR or SUB byte in [from, the piece's end), or that end. On
// 32-bit x86, four bytes a step for both values in one pass, which beats
// two string scans, one for each (bench/TRICKS.md: C31).
inline const std::uint8_t* LineStopIn(const Channel& channel, const std::uint8_t* from) {
    if constexpr (cpu::kStringScan) return FindLineStopByWords(from, channel.piece + channel.count);
    return FindLineStop(from, channel.piece + channel.count, channel.piece);
}

// Takes the bytes from `offset` on that the host lends, as the channel's
// piece; false (nothing changed) when it lends none.
bool Borrow(Channel& channel, FileOffset offset, std::uint16_t location) {
    const std::uint8_t* lent = nullptr;
    std::uint32_t got = 0;
    Check(Host().Lend(channel.handle, offset, &lent, &got), location);
    if (lent == nullptr) return false;
    SetPiece(channel, lent, got);
    return true;
}

// The next piece from the first byte not yet taken: what the host lends
// there, or else a positioning and a read of 128 bytes into the buffer. Lent
// bytes are taken where they lie, so that a line is copied once, from what
// the host read ahead into its string (bench/TRICKS.md: C06). False at the
// end of the file.
bool Refill(Channel& channel, std::uint16_t location) {
    FileOffset next = channel.bufferOffset + channel.taken;
    channel.bufferOffset = next;
    channel.count = 0;
    channel.taken = 0;
    if (Borrow(channel, next, location)) return channel.count > 0;
    std::uint16_t got = 0;
    Check(Host().ReadAt(channel.handle, next, channel.buffer, kReadBufferBytes, &got), location);
    SetPiece(channel, channel.buffer, got);
    return got > 0;
}

// Closes the channel's file (setting its end first for output access) and
// frees the channel whatever the requests answer; the first failure is
// returned.
FileReply Shut(int number, std::uint16_t location) {
    Channel& channel = channels[number];
    FileReply ending = FileReply::Success();
    if (channel.access == Access::Output) ending = Host().Write(channel.handle, nullptr, 0, location);
    FileReply closing = Host().Close(channel.handle);
    ReleaseString(channel.record);
    channel = Channel{};
    return ending.ok() ? closing : ending;
}

// A string of `length` bytes copied from `bytes`. The line reader's usual
// line makes it in line: the copy's and the fill point's values then stay
// in registers (bench/TRICKS.md: C34); the other callers share one copy.
SUBJSORT_IN_LINE inline StringRef MakeFromInLine(const std::uint8_t* bytes, std::uint32_t length,
                                                 std::uint16_t location) {
    std::uint8_t* room = nullptr;
    StringRef made = MakeStringRoom(length, location, &room);
    if (length > 0) {
        // The room of a long string is fresh memory as often as not: the
        // host may map it in at once rather than page by page as the copy
        // goes. A short one touches a page or two, not worth the request.
        if (length >= kPrepareBytes) Host().PrepareMemory(room, length);
        cpu::CopyBytes(room, bytes, length);
    }
    return made;
}

StringRef MakeFrom(const std::uint8_t* bytes, std::uint32_t length, std::uint16_t location) {
    return MakeFromInLine(bytes, length, location);
}

}  // namespace

void ResetChannels() {
    for (Channel& channel : channels) channel = Channel{};
}

bool ChannelIsOpen(int channel) { return IsChannel(channel) && channels[channel].open; }

void OpenChannel(StringRef name, int number, Access access, std::uint16_t location) {
    if (!IsChannel(number)) RaiseError(error::kBadChannel, location);
    if (channels[number].open) RaiseError(error::kChannelOpen, location);
    std::uint16_t recordBytes = access == Access::Input ? kRecordBytes + kReadBufferBytes : kRecordBytes;
    StringRef record = MakeString(recordBytes, location);

    ByteSpan fileName{StringBytes(name), StringLength(name)};
    FileHandle handle = 0;
    FileReply reply = OpenFile(fileName, access, &handle);
    if (!reply.ok()) {
        ReleaseString(record);
        if (access == Access::Input && NotFound(reply)) RaiseError(error::kFileNotFound, location);
        RaiseFileFailure(reply, location);
    }

    Channel& channel = channels[number];
    channel = Channel{};
    channel.open = true;
    channel.access = access;
    channel.handle = handle;
    channel.record = record;
    // From here a failed request leaves the channel open for the end of the
    // program to close.
    switch (access) {
    case Access::Binary:
        break;
    case Access::Input: {
        // The record keeps its buffer even when the host lends its bytes,
        // so that the channel takes the same string space either way.
        channel.buffer = StringBytes(record) + kRecordBytes;
        if (Borrow(channel, 0, location)) break;
        std::uint16_t got = 0;
        Check(Host().Read(handle, channel.buffer, kReadBufferBytes, &got), location);
        SetPiece(channel, channel.buffer, got);
        break;
    }
    case Access::Output: {
        // Position 0, and the file cut there before anything is written.
        FileOffset reached = 0;
        Check(Host().Seek(handle, 0, SeekFrom::Start, &reached), location);
        Check(Host().Write(handle, nullptr, 0, location), location);
        break;
    }
    }
}

FileOffset FileLength(int number, std::uint16_t location) {
    Channel& channel = AnyOpen(number, location);
    FileOffset length = 0;
    Check(Host().Length(channel.handle, &length), location);
    return length;
}

FileOffset FilePosition(int number, std::uint16_t location) {
    Channel& channel = AnyOpen(number, location);
    // Asked of the system as DOS asks it, so that it can fail the same way.
    FileOffset reached = 0;
    Check(Host().Seek(channel.handle, 0, SeekFrom::Current, &reached), location);
    if (channel.access == Access::Input) return channel.bufferOffset + channel.taken;
    return channel.position;
}

StringRef ReadBlock(int number, std::uint16_t count, std::uint16_t location) {
    Channel& channel = OpenFor(number, Access::Binary, location);
    if (count == 0) return 0;
    StringRef block = MakeString(count, location);
    std::uint16_t got = 0;
    FileReply reply = Host().Read(channel.handle, StringBytes(block), count, &got);
    if (!reply.ok()) {
        ReleaseString(block);
        RaiseFileFailure(reply, location);
    }
    if (got > count) got = count;
    channel.position += got;
    if (got == count) return block;
    // Fewer bytes came (the end of the file): the string must hold exactly
    // those. They wait in the line buffer while the first string is given
    // back, so nothing is left behind if making the exact one fails.
    std::memcpy(lineBuffer, StringBytes(block), got);
    ReleaseString(block);
    return MakeFrom(lineBuffer, got, location);
}

StringRef ReadLine(int number, std::uint16_t location) {
    Channel& channel = OpenFor(number, Access::Input, location);
    if (channel.taken >= channel.count) [[unlikely]] {
        if (!Refill(channel, location)) RaiseError(error::kPastEnd, location);
    }
    const std::uint8_t* start = channel.piece + channel.taken;
    const std::uint8_t* end = channel.piece + channel.count;
    const std::uint8_t* stop = LineStopIn(channel, start);
    // The usual line lies whole in the piece, ended by a CR with a byte
    // behind it, so that no refill can come before the line is made: it is
    // made straight from the piece (bench/TRICKS.md: C09).
    if (end - stop > 1 && *stop == kCarriageReturn) {
        channel.taken = static_cast<std::uint32_t>(stop - channel.piece) + (stop[1] == kLineFeed ? 2 : 1);
        return MakeFromInLine(start, static_cast<std::uint32_t>(stop - start), location);
    }
    // Every other line (one that a refill cuts, or the data's end closes) is
    // gathered in the line buffer, a run up to the next CR or SUB at a time.
    std::uint32_t length = 0;
    for (;;) {
        const auto run = static_cast<std::uint32_t>(stop - start);
        if (length + run > kMaxStringLength) RaiseError(error::kStringTooLong, location);
        cpu::CopyBytes(lineBuffer + length, start, run);
        length += run;
        channel.taken += run;
        if (stop == end) {
            if (!Refill(channel, location)) break;   // the end of the file ends the line
            start = channel.piece;
            end = channel.piece + channel.count;
            stop = LineStopIn(channel, start);
            continue;
        }
        if (*stop == kEndOfData) {
            // The end of the data: left untaken, so every later read stops here.
            if (length == 0) RaiseError(error::kPastEnd, location);
            break;
        }
        ++channel.taken;   // the CR, and one LF directly behind it
        if (channel.taken < channel.count || Refill(channel, location)) {
            if (channel.piece[channel.taken] == kLineFeed) ++channel.taken;
        }
        break;
    }
    return MakeFrom(lineBuffer, length, location);
}

void WriteText(int number, StringRef text, std::uint16_t location) {
    Channel& channel = OpenFor(number, Access::Output, location);
    std::uint16_t length = StringLength(text);
    if (length == 0) return;   // an empty string hands over nothing
    // The text stays as it is until the channel is closed, so the host may
    // write it from where it lies.
    Check(Host().WriteKept(channel.handle, StringBytes(text), length, location), location);
    channel.position += length;
}

void WriteLineEnd(int number, std::uint16_t location) {
    Channel& channel = OpenFor(number, Access::Output, location);
    Check(Host().WriteKept(channel.handle, kLineEnd, sizeof kLineEnd, location), location);
    channel.position += sizeof kLineEnd;
}

void WriteTextAndLineEnd(int number, StringRef text, std::uint16_t textLocation, std::uint16_t endLocation) {
    Channel& channel = OpenFor(number, Access::Output, textLocation);
    const std::uint16_t length = StringLength(text);
    // A failure names its request by its tag; one without is the text's,
    // or the line end's where there is no text. A line with text is the
    // usual one, and comes first (bench/TRICKS.md: C30).
    if (length > 0) [[likely]] {
        FileReply reply = Host().WriteLine(channel.handle, StringBytes(text), length, textLocation, endLocation);
        if (reply.kind != FileReply::Done) RaiseFailed(reply, textLocation);
    } else {
        FileReply reply = Host().WriteLine(channel.handle, kLineEnd, 0, textLocation, endLocation);
        if (reply.kind != FileReply::Done) RaiseFailed(reply, endLocation);
    }
    channel.position += length + sizeof kLineEnd;
}

void CloseChannel(int number, std::uint16_t location) {
    if (!ChannelIsOpen(number)) return;
    FileReply reply = Shut(number, location);
    if (!reply.ok()) RaiseFileFailure(reply, location);
}

void CloseAll(std::uint16_t location) {
    for (int number = 1; number <= kLastChannel; ++number) CloseChannel(number, location);
}

void CloseAllAtEnd() {
    for (int number = 1; number <= kLastChannel; ++number) {
        if (channels[number].open && !Shut(number, kNoLocation).ok()) return;
    }
}

}  // namespace subjsort
