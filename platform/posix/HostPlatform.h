// HostPlatform.h - the platform of today's POSIX systems.
//
// The display is the controlling terminal (never standard output), the
// keyboard the same terminal in raw mode, the clock a monotonic clock, the
// speaker the terminal bell, free memory a reserved range under a budget,
// and files POSIX descriptors in the current directory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Platform.h"
#include "platform/posix/HostFiles.h"
#include "platform/posix/Terminal.h"

namespace subjsort {

// Free memory: one reserved address range handed out in blocks; untouched
// pages take no room. Blocks of a page or more start on a page.
class HostMemory {
public:
    explicit HostMemory(std::size_t budget);
    ~HostMemory();
    void* Take(std::uint32_t bytes);
    void Give(void* block, std::uint32_t bytes);
    // Maps in at once the pages that [start, start + bytes) touches.
    void Prepare(void* start, std::uint32_t bytes);

private:
    struct FreeBlock;
    std::uint8_t* reserved_ = nullptr;   // the whole reserved range
    std::uint8_t* base_ = nullptr;       // where the blocks start, on a huge-page boundary
    std::size_t budget_ = 0;
    std::size_t used_ = 0;        // bump pointer
    FreeBlock* free_ = nullptr;   // given-back blocks, reused by exact size
    bool prepares_ = true;        // false once the system refused to map in ahead
};

class HostPlatform final : public Platform {
public:
    HostPlatform();
    ~HostPlatform();

    // Leaves the terminal as it was found (idempotent); with no terminal,
    // writes the screen's text rows to standard error (unless only the first row holds text).
    void Finish();

    // Guard and start-up facts (HostPlatform.cpp)
    bool RunGuarded(Body body, void* context) override;
    [[noreturn]] void LeaveGuarded() override;
    std::uint16_t DosVersion() override;
    void WriteStandardOutput(const char* text, std::uint16_t length) override;

    // Display, keyboard, clock and speaker (Terminal.cpp)
    int ScreenColumns() override;
    int ScreenRows() override;
    bool TwoColourGraphicsMode() override;
    bool GraphicsMode() override;
    void PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) override;
    void ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) override;
    void SetCursor(int row, int column) override;
    void SetBorder(std::uint8_t colour) override;
    void HideCursor() override;
    void RestoreDisplay() override;
    bool BreakPending() override;
    void ClearBreak() override;
    bool TakeKeystroke() override;
    void WaitForKeystroke() override;
    bool KeyboardPresent() override;
    std::uint32_t Ticks() override;
    void WaitForTickAfter(std::uint32_t tick) override;
    void PlayTone(std::uint16_t divisor, std::uint32_t periods, std::uint32_t pausePeriods) override;
    bool TonePlaying() override;
    void SilenceSpeaker() override;

    // Free memory (HostPlatform.cpp)
    void* TakeMemory(std::uint32_t bytes) override;
    void GiveMemory(void* block, std::uint32_t bytes) override;
    void PrepareMemory(void* start, std::uint32_t bytes) override;

    // Files (HostFiles.cpp)
    FileReply Open(ByteSpan name, OpenMode mode, FileHandle* handle) override;
    FileReply Create(ByteSpan name, FileHandle* handle) override;
    FileReply Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) override;
    FileReply Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) override;
    FileReply WriteKept(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) override;
    FileReply Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) override;
    FileReply ReadAt(FileHandle handle, FileOffset offset, void* buffer, std::uint16_t count,
                     std::uint16_t* got) override;
    FileReply Length(FileHandle handle, FileOffset* length) override;
    FileReply Close(FileHandle handle) override;

    HostTerminal terminal;
    // Files after memory, so that they are closed first: what they still
    // gather may be kept bytes that lie in that memory.
    HostMemory memory;
    HostFiles files;
};

}  // namespace subjsort
