// Machine.h - the platform of a Windows console program (x86-64).
//
// The display is the console's visible window, written cell by cell with
// the PC's attributes; the keyboard the console's input records; the clock
// the performance counter; the speaker Beep on a thread of the host; free
// memory a reserved address range; files Win32 handles in the current
// directory. Without a console the program runs headless: the screen is
// kept in memory and its text rows go to standard error at the end.
#pragma once

#include <cstdint>

#include "services/port/Platform.h"
#include "platform/win32/Clock.h"
#include "platform/win32/Display.h"
#include "platform/win32/Files.h"
#include "platform/win32/Keyboard.h"
#include "platform/win32/Memory.h"

namespace subjsort {

class WindowsPlatform final : public Platform {
public:
    WindowsPlatform();
    ~WindowsPlatform();
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    // Takes over the console, if the program has one, unless done already
    // (StartUp.cpp). Every display and keyboard request starts with it.
    void Start();
    // Gives the console back as it was found (idempotent); headless, writes
    // the screen's text rows to standard error.
    void Finish();
    // What the system calls, on a thread of its own, on Ctrl+C, Ctrl+Break
    // and the window's close (StartUp.cpp).
    static BOOL WINAPI OnConsoleEvent(DWORD event);

    // Guard.cpp
    bool RunGuarded(Body body, void* context) override;
    [[noreturn]] void LeaveGuarded() override;

    // StartUp.cpp
    std::uint16_t DosVersion() override;
    void WriteStandardOutput(const char* text, std::uint16_t length) override;

    // Display.cpp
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

    // Keyboard.cpp
    bool BreakPending() override;
    void ClearBreak() override;
    bool TakeKeystroke() override;
    void WaitForKeystroke() override;
    bool KeyboardPresent() override;

    // Clock.cpp
    std::uint32_t Ticks() override;
    void WaitForTickAfter(std::uint32_t tick) override;
    void PlayTone(std::uint16_t divisor, std::uint32_t periods, std::uint32_t pausePeriods) override;
    bool TonePlaying() override;
    void SilenceSpeaker() override;

    // Memory.cpp
    void* TakeMemory(std::uint32_t bytes) override;
    void GiveMemory(void* block, std::uint32_t bytes) override;
    void PrepareMemory(void* start, std::uint32_t bytes) override;

    // Files.cpp
    FileReply Open(ByteSpan name, OpenMode mode, FileHandle* handle) override;
    FileReply Create(ByteSpan name, FileHandle* handle) override;
    FileReply Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) override;
    FileReply Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) override;
    FileReply WriteKept(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) override;
    FileReply Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) override;
    FileReply Length(FileHandle handle, FileOffset* length) override;
    FileReply Close(FileHandle handle) override;

    ConsoleScreen screen;
    ConsoleKeyboard keyboard;
    ToneClock clock;
    // Files after memory, so that they are closed first.
    WindowsMemory memory;
    WindowsFiles files;

private:
    bool started_ = false;
    bool finished_ = false;
};

}  // namespace subjsort
