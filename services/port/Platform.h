// Platform.h - everything the portable core asks of the machine it runs on.
//
// The core (sorter/, services/) reaches the machine only through this one
// interface. The header is freestanding: no OS header, no heap.
//
// What a host provides, device by device, each in the file of the same name
// in its folder platform/<host>/ (posix, win32, dos, and test, the test double):
//   Machine.h     the host's class derived from Platform
//   Guard.cpp     non-local exit        RunGuarded, LeaveGuarded
//   StartUp.cpp   start-up facts        DosVersion, WriteStandardOutput
//   Display.cpp   display               ScreenColumns .. RestoreDisplay
//   Keyboard.cpp  keyboard              BreakPending .. KeyboardPresent
//   Clock.cpp     clock and speaker     Ticks .. SilenceSpeaker
//   Memory.cpp    free memory           TakeMemory, GiveMemory (PrepareMemory)
//   Files.cpp     files                 Open .. Close (WriteKept, WriteLine, ReadAt, Lend)
//   main.cpp      (a real host) builds its platform and runs the program
// The members in brackets exist only for speed and have portable defaults
// here, so a new host may leave them out. A host failing a file request
// answers with a code of DosCodes.h beside this file. Hosted hosts may use the
// cell grid and the exception guard of platform/hosted/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace subjsort {

// The condition of a failed file request, as DOS would report it.
struct FileFailure {
    std::uint8_t code = 0;   // DOS error code (1..255), or device condition 0..12
    bool device = false;     // true: a critical (device) error; `code` is its condition
};

// The answer to one file request.
struct FileReply {
    enum Kind : std::uint8_t { Done, Failed, ShortWrite };
    Kind kind = Done;
    FileFailure failure;     // for Failed
    // For Failed and ShortWrite: the tag of the write request the fault belongs
    // to. A host that gathers writes may find a fault only on a later request;
    // the tag tells which earlier write it was. Non-write requests echo 0.
    std::uint16_t tag = 0;
    // Makes the answer a whole machine word of 8 bytes, which comes back in
    // one register and is tested there; an answer of 6 bytes is stored and
    // read back in pieces, which stalls each request (bench/TRICKS.md: C07).
    std::uint16_t unused = 0;

    bool ok() const { return kind == Done; }
    static FileReply Success() { return {}; }
    static FileReply Failure(std::uint8_t code, bool device = false, std::uint16_t tag = 0) {
        FileReply reply;
        reply.kind = Failed;
        reply.failure.code = code;
        reply.failure.device = device;
        reply.tag = tag;
        return reply;
    }
    static FileReply Short(std::uint16_t tag) {
        FileReply reply;
        reply.kind = ShortWrite;
        reply.tag = tag;
        return reply;
    }
};

using FileHandle = std::int32_t;
using FileOffset = std::int64_t;   // 64-bit, so that files over 2 GiB count correctly

enum class OpenMode : std::uint8_t { ReadWrite, WriteOnly, ReadOnly };
enum class SeekFrom : std::uint8_t { Start, Current, End };

// Byte string not terminated by NUL, as names are held in string space.
struct ByteSpan {
    const std::uint8_t* bytes;
    std::uint16_t length;
};

class Platform {
public:
    // --- Non-local exit -----------------------------------------------------
    // Runs body(context). Returns true when it returned normally, false when
    // LeaveGuarded was called somewhere inside it. No destructor of core code
    // may be relied upon on the way out (on DOS this is a long jump).
    using Body = void (*)(void* context);
    virtual bool RunGuarded(Body body, void* context) = 0;
    [[noreturn]] virtual void LeaveGuarded() = 0;

    // --- Start-up facts -----------------------------------------------------
    virtual std::uint16_t DosVersion() = 0;   // major * 256 + minor
    // Writes a start-up refusal to standard output, with no line end.
    virtual void WriteStandardOutput(const char* text, std::uint16_t length) = 0;

    // --- Display: a grid of character cells, rows and columns from 1 --------
    virtual int ScreenColumns() = 0;
    virtual int ScreenRows() = 0;
    virtual bool TwoColourGraphicsMode() = 0;  // the 640 by 200 two-colour mode
    virtual bool GraphicsMode() = 0;
    virtual void PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) = 0;
    // Moves rows top+1..bottom of the rectangle up by one and fills the
    // bottom row with blanks (byte 32) in `attribute`.
    virtual void ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) = 0;
    virtual void SetCursor(int row, int column) = 0;
    virtual void SetBorder(std::uint8_t colour) = 0;
    virtual void HideCursor() = 0;
    // Shows the cursor again in its shape from before the start, at the last
    // position given, and sets the video mode found at start if it changed.
    virtual void RestoreDisplay() = 0;

    // --- Keyboard -----------------------------------------------------------
    // Ctrl+Break: set by the keyboard (a signal on the host) the moment it is
    // pressed, read and cleared by the console.
    virtual bool BreakPending() = 0;
    virtual void ClearBreak() = 0;
    // Takes one waiting keystroke out of the type-ahead and returns true, or
    // returns false at once when none is waiting.
    virtual bool TakeKeystroke() = 0;
    // Blocks, without spinning, until a keystroke is waiting (returns at once
    // where there is no keyboard). Does not take it. Ctrl+Break does not end it.
    virtual void WaitForKeystroke() = 0;
    // False where there is no keyboard at all (a host run with no terminal):
    // a wait for a key then ends at once.
    virtual bool KeyboardPresent() = 0;

    // --- Clock and speaker --------------------------------------------------
    // The system clock's tick count, 1,193,182 / 65,536 ticks a second.
    virtual std::uint32_t Ticks() = 0;
    // Sleeps until Ticks() differs from `tick`.
    virtual void WaitForTickAfter(std::uint32_t tick) = 0;
    // Plays a tone in the background: timer-clock divisor, then its length and
    // the pause after it in periods of 2048 timer-clock cycles.
    virtual void PlayTone(std::uint16_t divisor, std::uint32_t periods, std::uint32_t pausePeriods) = 0;
    virtual bool TonePlaying() = 0;
    // Silences the speaker and gives the timer back its normal rate.
    virtual void SilenceSpeaker() = 0;

    // --- Free memory --------------------------------------------------------
    // A block of `bytes` bytes, aligned to 16, or nullptr when free memory
    // cannot supply it. Contents are unspecified.
    virtual void* TakeMemory(std::uint32_t bytes) = 0;
    virtual void GiveMemory(void* block, std::uint32_t bytes) = 0;
    // Says that the core is about to fill `bytes` bytes at `start`, inside a
    // block it took: a host whose memory is mapped in page by page on first
    // touch may map those pages in at once. Changes nothing else. A host
    // need not do anything here.
    virtual void PrepareMemory(void* start, std::uint32_t bytes) {
        static_cast<void>(start);
        static_cast<void>(bytes);
    }

    // --- Files, by name in the current directory ----------------------------
    virtual FileReply Open(ByteSpan name, OpenMode mode, FileHandle* handle) = 0;
    // Creates the file empty with ordinary attributes, open for reading and
    // writing. A file of that name that is already there (another program
    // may have made it since the open was refused) is emptied and opened as
    // DOS's create does; a read-only file or a directory is refused.
    virtual FileReply Create(ByteSpan name, FileHandle* handle) = 0;
    virtual FileReply Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) = 0;
    // Writes `count` bytes at the file pointer. A count of 0 sets the file's
    // end there. `tag` names the request (a location value) so that a fault
    // found later can be charged to it.
    virtual FileReply Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) = 0;
    // As Write, for bytes that the caller leaves as they are until it closes
    // the handle: a host may hand them to the system later, from where they
    // lie, instead of copying them first. A host may simply write them.
    virtual FileReply WriteKept(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) {
        return Write(handle, data, count, tag);
    }
    // The two requests of a line: `count` kept bytes (none when 0) as
    // WriteKept takes them, tagged `textTag`, then the two bytes CR LF,
    // tagged `endTag`; the first failure is answered and ends it. A host
    // may take both in one step.
    virtual FileReply WriteLine(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t textTag,
                                std::uint16_t endTag) {
        static constexpr std::uint8_t kLineEnd[2] = {13, 10};
        if (count > 0) {
            FileReply text = WriteKept(handle, data, count, textTag);
            if (!text.ok()) return text;
        }
        return WriteKept(handle, kLineEnd, sizeof kLineEnd, endTag);
    }
    virtual FileReply Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) = 0;
    // Sets the file pointer `offset` bytes from the start and reads there:
    // the Seek and the Read, the first failure answered. A host may do the
    // two in one step.
    virtual FileReply ReadAt(FileHandle handle, FileOffset offset, void* buffer, std::uint16_t count,
                             std::uint16_t* got) {
        FileOffset reached = 0;
        FileReply sought = Seek(handle, offset, SeekFrom::Start, &reached);
        if (!sought.ok()) return sought;
        return Read(handle, buffer, count, got);
    }
    // Lends the bytes of the file from `offset` on that the host holds in
    // memory (reading ahead there first when it holds none), so that the
    // caller can take them from where they lie: *bytes points at them and
    // *got is how many there are, 0 at the end of the file. They stay as
    // they are until the next request on any handle. A host that keeps no
    // such bytes answers with *bytes set to nullptr, having done nothing,
    // and the caller reads them instead.
    virtual FileReply Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got) {
        static_cast<void>(handle);
        static_cast<void>(offset);
        *bytes = nullptr;
        *got = 0;
        return FileReply::Success();
    }
    virtual FileReply Length(FileHandle handle, FileOffset* length) = 0;
    virtual FileReply Close(FileHandle handle) = 0;

protected:
    ~Platform() = default;
};

}  // namespace subjsort
