// Machine.h - the in-memory test double of the platform: display, keyboard, clock, memory, files.
//
// Tests run whole scenarios of the program in-process on it: the display is
// a grid of cells they can read, the keyboard plays a script, the clock
// advances without sleeping, free memory has a budget, and files live in a
// MemoryFileSystem with injectable faults.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "services/port/Platform.h"
#include "platform/hosted/CellGrid.h"
#include "platform/test/Files.h"

namespace subjsort::test {

using Cell = hosted::Cell;

// Moments at which a test may act (for example press Ctrl+Break).
enum class Moment { PutCell, PlayTone, WaitTick, WaitKey, FileRequest, TakeKeystroke };

struct Tone {
    std::uint16_t divisor;
    std::uint32_t periods;
    std::uint32_t pausePeriods;
};

class TestPlatform final : public Platform {
public:
    TestPlatform(int columns = 80, int rows = 25);
    ~TestPlatform();

    // --- What a test sets up --------------------------------------------
    std::uint16_t dosVersion = 0x0700;
    bool twoColourGraphics = false;
    bool graphics = false;
    std::deque<std::string> keystrokes;     // each entry one keystroke
    bool keyboardPresent = true;
    std::function<void(TestPlatform&, Moment)> onMoment;
    std::uint32_t memoryBudget = 64u * 1024 * 1024;   // bytes of free memory
    MemoryFileSystem fs;

    void PressBreak() { breakPending = true; }

    // --- What a test reads back ------------------------------------------
    hosted::CellGrid screen;
    int cursorRow = 1, cursorColumn = 1;
    bool cursorHidden = false;
    bool displayRestored = false;
    int borderColour = -1;
    std::vector<Tone> tones;
    std::uint32_t ticks = 1000;
    std::uint32_t memoryInUse = 0;
    std::uint32_t memoryRefusals = 0;
    int keysTaken = 0;
    bool speakerSilenced = false;
    std::string standardOutput;

    // Row `row` (from 1) as text, trailing blanks kept.
    std::string Row(int row) const;
    // Row as text with trailing blanks removed.
    std::string RowText(int row) const;
    std::uint8_t AttributeAt(int row, int column) const;

    // --- Platform --------------------------------------------------------
    // Non-local exit (Guard.cpp)
    bool RunGuarded(Body body, void* context) override;
    [[noreturn]] void LeaveGuarded() override;
    // Start-up facts
    std::uint16_t DosVersion() override { return dosVersion; }
    void WriteStandardOutput(const char* text, std::uint16_t length) override {
        standardOutput.append(text, length);
    }
    // Display (Display.cpp)
    int ScreenColumns() override { return columns_; }
    int ScreenRows() override { return rows_; }
    bool TwoColourGraphicsMode() override { return twoColourGraphics; }
    bool GraphicsMode() override { return graphics || twoColourGraphics; }
    void PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) override;
    void ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) override;
    void SetCursor(int row, int column) override;
    void SetBorder(std::uint8_t colour) override { borderColour = colour; }
    void HideCursor() override { cursorHidden = true; }
    void RestoreDisplay() override;
    // Keyboard (Keyboard.cpp)
    bool BreakPending() override { return breakPending; }
    void ClearBreak() override { breakPending = false; }
    bool TakeKeystroke() override;
    void WaitForKeystroke() override;
    bool KeyboardPresent() override { return keyboardPresent; }
    // Clock and speaker (Clock.cpp)
    std::uint32_t Ticks() override { return ticks; }
    void WaitForTickAfter(std::uint32_t tick) override;
    void PlayTone(std::uint16_t divisor, std::uint32_t periods, std::uint32_t pausePeriods) override;
    bool TonePlaying() override;
    void SilenceSpeaker() override {
        speakerSilenced = true;
        toneEndsAt = 0;
    }
    // Free memory (Memory.cpp)
    void* TakeMemory(std::uint32_t bytes) override;
    void GiveMemory(void* block, std::uint32_t bytes) override;
    void PrepareMemory(void* start, std::uint32_t bytes) override;
    // Files (Files.cpp), written at once: kept writes are plain writes.
    FileReply Open(ByteSpan name, OpenMode mode, FileHandle* handle) override;
    FileReply Create(ByteSpan name, FileHandle* handle) override;
    FileReply Read(FileHandle handle, void* buffer, std::uint16_t count, std::uint16_t* got) override;
    FileReply Write(FileHandle handle, const void* data, std::uint16_t count, std::uint16_t tag) override;
    FileReply Seek(FileHandle handle, FileOffset offset, SeekFrom from, FileOffset* position) override;
    FileReply Length(FileHandle handle, FileOffset* length) override;
    FileReply Close(FileHandle handle) override;

private:
    void At(Moment moment);
    // Frees every block still taken (Memory.cpp).
    void GiveBackAll();

    int columns_;
    int rows_;
    bool breakPending = false;
    int idleWaits = 0;
    std::uint32_t toneEndsAt = 0;
    std::map<void*, std::uint32_t> blocks_;
};

}  // namespace subjsort::test
