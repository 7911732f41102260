// Display.cpp - the screen: cells in display memory (through the BIOS in graphics modes), cursor, border, the mode given back.
#include "platform/dos/Machine.h"

namespace subjsort {

namespace {

constexpr std::uint16_t kBiosData = 0x40;
constexpr std::uint8_t kMonochromeMode = 7;
constexpr std::uint8_t kTwoColourMode = 6;   // 640 by 200, two colours
constexpr std::uint16_t kHiddenCursor = 0x2000;

void VideoCall(Registers& registers) { CallInterrupt(0x10, &registers); }

bool IsTextMode(std::uint8_t mode) { return mode <= 3 || mode == kMonochromeMode; }

// An EGA or VGA answers the request for its configuration.
bool EgaOrBetter() {
    // An EGA or VGA BIOS answers this request by changing BL. Older ones leave the registers
    // alone, so BL still holding 10h afterwards means no such adapter.
    Registers registers;
    registers.eax = 0x1200;
    registers.ebx = 0xFF10;
    VideoCall(registers);
    return (registers.ebx & 0xFF) != 0x10;
}

}  // namespace

void DosPlatform::StartDisplay() {
    // Bit 7 of the mode byte only records that the last mode set kept the display memory, so it is
    // masked off before any comparison with a mode number.
    mode_ = static_cast<std::uint8_t>(PeekByte(kBiosData, 0x49) & 0x7F);
    columns_ = static_cast<int>(PeekWord(kBiosData, 0x4A));
    if (columns_ <= 0 || columns_ > 255) columns_ = 80;
    page_ = static_cast<std::uint8_t>(PeekByte(kBiosData, 0x62));
    pageOffset_ = static_cast<std::uint16_t>(PeekWord(kBiosData, 0x4E));
    cursorShape_ = static_cast<std::uint16_t>(PeekWord(kBiosData, 0x60));
    // The BIOS keeps one word per page for eight pages, row in the high byte and column in the
    // low, both counted from 0. A word of 0x050A becomes row 6, column 11.
    std::uint16_t position = static_cast<std::uint16_t>(PeekWord(kBiosData, 0x50 + 2 * (page_ & 7)));
    cursorRow_ = (position >> 8) + 1;
    cursorColumn_ = (position & 0xFF) + 1;

    bool ega = switches_.vga == Switch::Yes || (switches_.vga == Switch::Detect && EgaOrBetter());
    // Only an EGA or VGA keeps the row count; the others report none.
    std::uint8_t lastRow = ega ? static_cast<std::uint8_t>(PeekByte(kBiosData, 0x84)) : 0;
    // The BIOS stores the number of the last row, so 24 gives 25 rows and 49 gives 50.
    rows_ = lastRow == 0 ? 25 : lastRow + 1;

    bool monochrome = mode_ == kMonochromeMode || switches_.hercules == Switch::Yes;
    videoSegment_ = monochrome ? 0xB000 : 0xB800;
    // A CGA shows snow when its memory is written outside the retrace.
    bool cga = !monochrome && !ega && IsTextMode(mode_);
    // A Yes switch forces the wait on any colour adapter and a No switch turns it off. Without a
    // switch only a CGA in a text mode waits.
    waitRetrace_ = switches_.cgaSnowCheck == Switch::Yes ? !monochrome
                   : switches_.cgaSnowCheck == Switch::No ? false
                                                          : cga;
}

bool DosPlatform::TwoColourGraphicsMode() { return mode_ == kTwoColourMode; }

bool DosPlatform::GraphicsMode() { return !IsTextMode(mode_); }

void DosPlatform::PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    // Cells outside the screen are dropped silently, because their offset would land in another
    // row or beyond the page.
    if (row < 1 || row > rows_ || column < 1 || column > columns_) return;
    if (GraphicsMode()) {
        // In graphics modes the BIOS draws at its own cursor, so that is moved first. cursorRow_
        // and cursorColumn_ stay as they were, since this is not a position the program asked for.
        Registers registers;
        registers.eax = 0x0200;
        registers.ebx = static_cast<std::uint32_t>(page_) << 8;
        registers.edx = static_cast<std::uint32_t>(((row - 1) << 8) | (column - 1));
        VideoCall(registers);
        registers = Registers{};
        registers.eax = 0x0900u | character;
        registers.ebx = (static_cast<std::uint32_t>(page_) << 8) | attribute;
        registers.ecx = 1;
        VideoCall(registers);
        return;
    }
    std::uint16_t cell = static_cast<std::uint16_t>(character | (attribute << 8));
    // A cell takes two bytes, character first. With 80 columns, row 2, column 3 lies 2 * (80 + 2)
    // = 164 bytes into the page.
    std::uint32_t offset = pageOffset_ + 2u * static_cast<std::uint32_t>((row - 1) * columns_ + (column - 1));
    PokeCells(videoSegment_, offset, &cell, 1, waitRetrace_ ? 1 : 0);
}

void DosPlatform::ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) {
    Registers registers;
    // AL = 1 scrolls by one line, and BH gives the attribute of the line that opens at the bottom.
    // The corners are inclusive and counted from 1, and they are not checked here.
    registers.eax = 0x0601;
    registers.ebx = static_cast<std::uint32_t>(attribute) << 8;
    registers.ecx = static_cast<std::uint32_t>(((top - 1) << 8) | (left - 1));
    registers.edx = static_cast<std::uint32_t>(((bottom - 1) << 8) | (right - 1));
    VideoCall(registers);
}

void DosPlatform::SetCursor(int row, int column) {
    // The position is remembered so that RestoreDisplay can put the cursor back where it was last
    // set, even after a mode change has moved it.
    cursorRow_ = row;
    cursorColumn_ = column;
    Registers registers;
    registers.eax = 0x0200;
    registers.ebx = static_cast<std::uint32_t>(page_) << 8;
    registers.edx = static_cast<std::uint32_t>(((row - 1) << 8) | (column - 1));
    VideoCall(registers);
}

void DosPlatform::SetBorder(std::uint8_t colour) {
    Registers registers;
    registers.eax = 0x0B00;
    registers.ebx = colour;
    VideoCall(registers);
}

void DosPlatform::HideCursor() {
    Registers registers;
    registers.eax = 0x0100;
    registers.ecx = kHiddenCursor;
    VideoCall(registers);
}

void DosPlatform::RestoreDisplay() {
    Registers registers;
    // Setting a mode clears the screen, so it is done only when the mode differs from the one
    // found at start. The cursor's shape and place come afterwards because a mode set resets both.
    if ((PeekByte(kBiosData, 0x49) & 0x7F) != mode_) {
        registers.eax = mode_;
        VideoCall(registers);
    }
    registers = Registers{};
    registers.eax = 0x0100;
    registers.ecx = cursorShape_;
    VideoCall(registers);
    SetCursor(cursorRow_, cursorColumn_);
}

}  // namespace subjsort
