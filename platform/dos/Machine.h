// Machine.h - the MS-DOS platform: BIOS display and keyboard, the timer and speaker, DOS files, conventional and extended memory.
//
// The program runs in real mode with its data, BSS and stack in one segment
// (DS = ES = SS). Pointers are 32-bit offsets from that segment's base; with
// the segment limits raised to 4 GB (unreal mode) they reach conventional
// memory above the segment and the extended memory block taken from XMS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/dos/Assembly.h"
#include "services/port/Platform.h"
#include "services/cpu/Cpu.h"

namespace subjsort {

inline void DisableInterrupts() { __asm__ volatile("cli" ::: "memory"); }
inline void EnableInterrupts() { __asm__ volatile("sti" ::: "memory"); }
inline void Halt() {
    if (dpmi_client != 0) {
        DpmiIdle();
    } else {
        __asm__ volatile("sti\n\thlt" ::: "memory");
    }
}
inline std::uint8_t InPort(std::uint16_t port) {
    std::uint8_t value;
    __asm__ volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

// An environment switch: yes, no, or not given (detect as usual).
enum class Switch : std::uint8_t { Detect, Yes, No };

struct Switches {
    Switch coprocessor = Switch::Detect;   // "87"
    Switch cgaSnowCheck = Switch::Detect;  // "CGASNOWCHK"
    Switch hercules = Switch::Detect;      // "HERC"
    Switch vga = Switch::Detect;           // "VGA"
    Switch enhancedKeyboard = Switch::Detect;  // "101KEY"
};

class DosPlatform final : public Platform {
public:
    // Takes over the machine: handlers, memory, display. `dosVersion` as the
    // start-up code found it (major * 256 + minor).
    void Start(std::uint16_t dosVersion);
    // Gives everything back (idempotent): timer, speaker, handlers, memory.
    void Finish();
    // Ends the program at once, giving back the vectors, the speaker and the
    // extended memory block but touching no memory beyond the data segment:
    // for a fault that meets itself again in the report of it.
    [[noreturn]] void Abandon();

    // Guard and start-up facts (Guard.cpp, StartUp.cpp)
    bool RunGuarded(Body body, void* context) override;
    [[noreturn]] void LeaveGuarded() override;
    std::uint16_t DosVersion() override { return dosVersion_; }
    void WriteStandardOutput(const char* text, std::uint16_t length) override;

    // Display (Display.cpp)
    int ScreenColumns() override { return columns_; }
    int ScreenRows() override { return rows_; }
    bool TwoColourGraphicsMode() override;
    bool GraphicsMode() override;
    void PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) override;
    void ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) override;
    void SetCursor(int row, int column) override;
    void SetBorder(std::uint8_t colour) override;
    void HideCursor() override;
    void RestoreDisplay() override;

    // Keyboard (Keyboard.cpp)
    bool BreakPending() override { return break_pending != 0; }
    void ClearBreak() override { break_pending = 0; }
    bool TakeKeystroke() override;
    void WaitForKeystroke() override;
    bool KeyboardPresent() override { return true; }

    // Clock and speaker (Clock.cpp)
    std::uint32_t Ticks() override;
    void WaitForTickAfter(std::uint32_t tick) override;
    void PlayTone(std::uint16_t divisor, std::uint32_t periods, std::uint32_t pausePeriods) override;
    bool TonePlaying() override;
    void SilenceSpeaker() override;

    // Free memory (Memory.cpp)
    void* TakeMemory(std::uint32_t bytes) override;
    void GiveMemory(void* block, std::uint32_t bytes) override;
    void PrepareMemory(void*, std::uint32_t) override {}

    // Files (Files.cpp)
    FileReply Open(ByteSpan name, OpenMode mode, FileHandle* handle) override;
    FileReply Create(ByteSpan name, FileHandle* handle) override;
    FileReply Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) override;
    // The usual write, inline where the program calls it: 1 to gatherRoom_
    // bytes behind the writes gathered for this handle (bench/TRICKS.md: D04).
    FileReply Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) override {
        if (handle != bufferHandle_ || static_cast<std::uint16_t>(count - 1) >= gatherRoom_)
            return WriteSlowly(handle, data, count, tag);
        auto* target = static_cast<std::uint8_t*>(Pointer(bufferLinear_ + bufferBytes_));
        const auto* source = static_cast<const std::uint8_t*>(data);
        if (count <= 4) {
            for (std::uint16_t k = 0; k < count; ++k) target[k] = source[k];
        } else {
            std::memcpy(target, source, count);
        }
        bufferBytes_ = static_cast<std::uint16_t>(bufferBytes_ + count);
        gatherRoom_ = static_cast<std::uint16_t>(gatherRoom_ - count);
        gatheredWrites_[gathered_] = static_cast<std::uint32_t>(bufferBytes_) << 16 | tag;
        if (++gathered_ > kMaxGathered - 2) gatherRoom_ = 0;
        return FileReply::Success();
    }
    FileReply WriteKept(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) override {
        return Write(handle, data, count, tag);
    }
    // The usual line, inline where the program calls it: its text and CR LF
    // behind the writes gathered for this handle in one step, recorded as
    // the two writes they are; any other line as two writes
    // (bench/TRICKS.md: D07).
    [[gnu::always_inline]] FileReply WriteLine(FileHandle handle, const void* data, std::uint16_t count,
                                               std::uint16_t textTag, std::uint16_t endTag) override {
        // No text (count - 1 wraps round), or no room for it and CR LF, or
        // not two entries left in the list (then gatherRoom_ is 0).
        if (handle != bufferHandle_ || static_cast<std::uint16_t>(count - 1) + 3u > gatherRoom_)
            return Platform::WriteLine(handle, data, count, textTag, endTag);
        // The lists are written before the copy, whose string move the
        // compiler must assume writes any memory: so nothing is read twice.
        const std::uint32_t textStart = bufferBytes_;
        const std::uint32_t textEnd = textStart + count;
        const int at = gathered_;
        gatheredWrites_[at] = textEnd << 16 | textTag;
        gatheredWrites_[at + 1] = (textEnd + 2) << 16 | endTag;
        gathered_ = at + 2;
        bufferBytes_ = static_cast<std::uint16_t>(textEnd + 2);
        gatherRoom_ = at + 2 > kMaxGathered - 2 ? 0 : static_cast<std::uint16_t>(gatherRoom_ - count - 2);
        auto* target = static_cast<std::uint8_t*>(Pointer(bufferLinear_ + textStart));
        cpu::CopyBytes(target, data, count);
        target[count] = 13;
        target[count + 1] = 10;
        return FileReply::Success();
    }
    FileReply Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) override;
    // Most reads of a line reader lie inside the bytes read ahead: inline
    // where the program calls it, copied with the string move in place
    // (bench/TRICKS.md: D05).
    FileReply ReadAt(FileHandle handle, FileOffset offset, void* buffer, std::uint16_t count,
                     std::uint16_t* got) override {
        if (bufferUse_ != BufferUse::ReadAhead || handle != bufferHandle_ || offset < bufferStart_ ||
            offset + count > FileOffset{bufferStart_} + bufferBytes_)
            return ReadAtSlowly(handle, offset, buffer, count, got);
        std::uint32_t at = static_cast<std::uint32_t>(offset) - bufferStart_;
        cpu::CopyBytes(buffer, Pointer(bufferLinear_ + at), count);
        position_[handle] = static_cast<std::uint32_t>(offset) + count;
        *got = count;
        return FileReply::Success();
    }
    // The bytes read ahead from `offset` on, read there first when the
    // buffer holds none. (bench/TRICKS.md: D06)
    FileReply Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got) override;
    FileReply Length(FileHandle handle, FileOffset* length) override;
    FileReply Close(FileHandle handle) override;

private:
    void StartDisplay();
    void StartKeyboard();
    bool StartMemory();
    void StartHostMemory();
    void FinishMemory();
    void FinishFiles();
    void ReadSwitches();

    // A pointer of the core as a linear address, and back.
    std::uint32_t Linear(const void* pointer) const {
        return dataBase_ + static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
    }
    void* Pointer(std::uint32_t linear) const { return reinterpret_cast<void*>(linear - dataBase_); }

    // Files: the DOS request behind each operation, with its failure.
    FileReply Request(Registers& registers, std::uint16_t tag = 0);
    [[gnu::noinline]] FileReply ReadAtSlowly(FileHandle handle, FileOffset offset, void* buffer,
                                             std::uint16_t count, std::uint16_t* got);
    [[gnu::noinline]] FileReply WriteSlowly(FileHandle handle, const void* data, std::uint16_t count,
                                            std::uint16_t tag);
    FileReply OpenByName(ByteSpan name, Registers& registers, FileHandle* handle);
    FileReply MoveTo(FileHandle handle, std::uint32_t position);
    FileReply Flush();
    FileReply Refill(FileHandle handle, std::uint32_t position);

    std::uint16_t dosVersion_ = 0;
    std::uint32_t dataBase_ = 0;   // linear address of DS:0
    bool started_ = false;
    Switches switches_;

    // Display state found at start.
    std::uint8_t mode_ = 3;
    int columns_ = 80;
    int rows_ = 25;
    std::uint8_t page_ = 0;
    std::uint16_t pageOffset_ = 0;
    std::uint16_t videoSegment_ = 0xB800;
    std::uint16_t cursorShape_ = 0x0607;
    bool waitRetrace_ = false;
    int cursorRow_ = 1, cursorColumn_ = 1;

    bool enhancedKeyboard_ = false;
    bool multiplexIdle_ = false;   // INT 2Fh is there to give up the time slice

    // Memory: conventional memory above the data segment, then the XMS block.
    struct Region {
        std::uint32_t next = 0, end = 0;   // linear addresses
    };
    struct FreeBlock {
        FreeBlock* next;
        std::uint32_t bytes;
    };
    Region conventional_;
    Region extended_;
    FreeBlock* free_ = nullptr;
    std::uint32_t xmsEntry_ = 0;       // segment:offset of the driver
    std::uint16_t xmsHandle_ = 0;
    std::uint32_t dpmiHandle_ = 0;     // the block from the DPMI host
    bool dpmiBlock_ = false;
    bool xmsLocked_ = false, a20Enabled_ = false;

    // Files: one buffer below 640 KB that DOS reads into and writes from,
    // holding either bytes read ahead of one handle or writes gathered for it.
    enum class BufferUse : std::uint8_t { None, ReadAhead, Gather };
    static constexpr std::uint16_t kBufferBytes = kTransferBufferBytes;
    static constexpr int kMaxGathered = 512;
    static constexpr int kMaxHandles = 32;
    std::uint32_t bufferLinear_ = 0;
    BufferUse bufferUse_ = BufferUse::None;
    FileHandle bufferHandle_ = -1;
    std::uint32_t bufferStart_ = 0;    // file position of the buffer's first byte
    std::uint16_t bufferBytes_ = 0;
    // Each gathered write: its end in the buffer (high half) and its tag.
    std::uint32_t gatheredWrites_[kMaxGathered];
    int gathered_ = 0;
    // Bytes a write may still append at once; 0 when no writes are gathered
    // or fewer than two more fit in their list. While writes are gathered,
    // the handle's file pointer is the buffer's end and position_ catches up
    // at the flush.
    std::uint16_t gatherRoom_ = 0;
    std::uint32_t position_[kMaxHandles] = {};   // the file pointer as the core sees it
    std::uint32_t dosPosition_[kMaxHandles] = {};  // where DOS has it
};

}  // namespace subjsort
