// Machine.h - the platform of today's POSIX systems.
//
// The display is the controlling terminal (never standard output), the
// keyboard the same terminal in raw mode, the clock a monotonic clock, the
// speaker the terminal bell, free memory a reserved range under a budget,
// and files POSIX descriptors in the current directory.
#pragma once

#include <cstdint>

#include "services/port/Platform.h"
#include "platform/posix/Display.h"
#include "platform/posix/Files.h"
#include "platform/posix/Memory.h"

namespace subjsort {

class PosixPlatform final : public Platform {
public:
    PosixPlatform();
    ~PosixPlatform();

    // Leaves the terminal as it was found (idempotent); with no terminal,
    // writes the screen's text rows to standard error (unless only the first row holds text).
    void Finish();

    // Non-local exit (Guard.cpp)
    bool RunGuarded(Body body, void* context) override;
    [[noreturn]] void LeaveGuarded() override;

    // Start-up facts (StartUp.cpp)
    std::uint16_t DosVersion() override;
    void WriteStandardOutput(const char* text, std::uint16_t length) override;

    // Display (Display.cpp)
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

    // Keyboard (Keyboard.cpp)
    bool BreakPending() override;
    void ClearBreak() override;
    bool TakeKeystroke() override;
    void WaitForKeystroke() override;
    bool KeyboardPresent() override;

    // Clock and speaker (Clock.cpp)
    std::uint32_t Ticks() override;
    void WaitForTickAfter(std::uint32_t tick) override;
    void PlayTone(std::uint16_t divisor, std::uint32_t periods, std::uint32_t pausePeriods) override;
    bool TonePlaying() override;
    void SilenceSpeaker() override;

    // Free memory (Memory.cpp)
    void* TakeMemory(std::uint32_t bytes) override;
    void GiveMemory(void* block, std::uint32_t bytes) override;
    void PrepareMemory(void* start, std::uint32_t bytes) override;

    // Files (Files.cpp)
    FileReply Open(ByteSpan name, OpenMode mode, FileHandle* handle) override;
    FileReply Create(ByteSpan name, FileHandle* handle) override;
    FileReply Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) override;
    FileReply Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) override;
    // Kept bytes are copied like any others. Answered here rather than by the
    // portable default, which asks Write through the interface once more
    // (bench/TRICKS.md: P09).
    FileReply WriteKept(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) override {
        return files.Write(handle, data, count, tag);
    }
    FileReply WriteLine(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t textTag,
                        std::uint16_t endTag) override {
        return files.WriteLine(handle, data, count, textTag, endTag);
    }
    FileReply Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) override;
    FileReply ReadAt(FileHandle handle, FileOffset offset, void* buffer, std::uint16_t count,
                     std::uint16_t* got) override;
    FileReply Lend(FileHandle handle, FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got) override;
    FileReply Length(FileHandle handle, FileOffset* length) override;
    FileReply Close(FileHandle handle) override;

    PosixTerminal terminal;
    PosixMemory memory;
    PosixFiles files;
};

}  // namespace subjsort
