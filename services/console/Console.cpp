// Console.cpp - the text console: writing, wrapping and scrolling cells, the colour, the beep, the keyboard.
#include "services/console/Console.h"

#include "services/Host.h"
#include "services/runtime/RunTime.h"

namespace subjsort {

namespace {

// One entry of the tone queue: 8 bytes, so that 32 of them fill the 256 bytes
// taken from free memory.
struct ToneEntry {
    std::uint16_t divisor;
    std::uint16_t pausePeriods;
    std::uint32_t periods;
};

constexpr std::uint16_t kToneQueueEntries = 32;
constexpr std::uint32_t kToneQueueBytes = kToneQueueEntries * sizeof(ToneEntry);
static_assert(kToneQueueBytes == 256, "the tone queue takes 256 bytes");

// The beep: about 800 Hz for 144 fast periods (about a quarter second), then
// 8 ticks of the system clock before the next message is written.
constexpr std::uint16_t kBeepDivisor = 1492;
constexpr std::uint32_t kBeepPeriods = 144;
constexpr int kBeepWaitTicks = 8;

constexpr std::uint8_t kBlank = 32;
constexpr std::uint8_t kStartAttribute = 7;          // light grey on black
constexpr std::uint8_t kGraphicsReportAttribute = 255;

TextWindowRect window = {1, 1, 80, 25};
int cursorRow = 1;
int cursorColumn = 1;   // 0: pending wrap, shown in the left column of the bottom row
std::uint8_t attribute = kStartAttribute;
bool keyKept = false;   // the one-keystroke buffer holds a keystroke

ToneEntry* toneQueue = nullptr;
std::uint16_t toneHead = 0;   // next entry to hand to the speaker
std::uint16_t toneTail = 0;   // next free entry

void ShowCursorPosition() {
    if (cursorColumn == 0)
        Host().SetCursor(window.bottom, window.left);
    else
        Host().SetCursor(cursorRow, cursorColumn);
}

void ScrollWindow() { Host().ScrollUp(window.top, window.left, window.bottom, window.right, attribute); }

// A pending wrap is carried out before the next output of any kind.
void SettlePendingWrap() {
    if (cursorColumn != 0) return;
    ScrollWindow();
    cursorRow = window.bottom;
    cursorColumn = window.left;
}

void NewLine() {
    SettlePendingWrap();
    cursorColumn = window.left;
    if (cursorRow < window.bottom)
        ++cursorRow;
    else
        ScrollWindow();
}

// Each byte one cell at the cursor, wrapping at the right column and
// scrolling at the bottom; the scroll after the last byte of the bottom
// right corner is put off as a pending wrap.
void WriteCells(const std::uint8_t* bytes, std::uint16_t length) {
    if (length == 0) return;
    SettlePendingWrap();
    for (std::uint16_t index = 0; index < length; ++index) {
        Host().PutCell(cursorRow, cursorColumn, bytes[index], attribute);
        if (cursorColumn < window.right) {
            ++cursorColumn;
        } else if (cursorRow < window.bottom) {
            ++cursorRow;
            cursorColumn = window.left;
        } else if (index + 1 == length) {
            cursorColumn = 0;
        } else {
            ScrollWindow();
            cursorColumn = window.left;
        }
    }
    ShowCursorPosition();
}

// A text that would run past the right column starts on a new line, unless
// it is wider than the window anyway.
void WriteFitted(const std::uint8_t* bytes, std::uint16_t length) {
    if (Host().BreakPending()) ActOnBreak();
    if (length == 0) return;
    int width = window.right - window.left + 1;
    int column = cursorColumn == 0 ? window.left : cursorColumn;
    if (column + length - 1 > window.right && length <= width) PrintLineEnd();
    WriteCells(bytes, length);
}

void WaitTicks(int count) {
    for (int changes = 0; changes < count; ++changes) Host().WaitForTickAfter(Host().Ticks());
}

}  // namespace

void StartConsole() {
    window = TextWindowRect{1, 1, Host().ScreenColumns(), Host().ScreenRows()};
    cursorRow = window.top;
    cursorColumn = window.left;
    attribute = kStartAttribute;
    keyKept = false;
    toneQueue = nullptr;
    toneHead = 0;
    toneTail = 0;
    Host().HideCursor();
}

TextWindowRect TextWindow() { return window; }
int CursorRow() { return cursorRow; }
int CursorColumn() { return cursorColumn; }
std::uint8_t TextAttribute() { return attribute; }

void ClearScreen() {
    for (int row = window.top; row <= window.bottom; ++row)
        for (int column = window.left; column <= window.right; ++column)
            Host().PutCell(row, column, kBlank, attribute);
    cursorRow = window.top;
    cursorColumn = window.left;
    ShowCursorPosition();
}

void SetColour(int foreground, int background, int border, std::uint16_t location) {
    // The 640 by 200 two-colour mode has no colours to set.
    if (Host().TwoColourGraphicsMode()) RaiseError(error::kIllegalCall, location);
    if (foreground != kLeftOut) {
        if (foreground < 0 || foreground > 31) RaiseError(error::kIllegalCall, location);
        int colour = foreground < 16 ? foreground : ((foreground - 16) | 128);
        attribute = static_cast<std::uint8_t>((attribute & 112) | colour);
    }
    if (background != kLeftOut) {
        if (background < 0 || background > 15) RaiseError(error::kIllegalCall, location);
        attribute = static_cast<std::uint8_t>((attribute & 143) | ((background * 16) & 112));
    }
    if (border != kLeftOut) {
        if (border < 0 || border > 15) RaiseError(error::kIllegalCall, location);
        Host().SetBorder(static_cast<std::uint8_t>(border));
    }
}

void PrintText(StringRef text) { WriteFitted(StringBytes(text), StringLength(text)); }

void PrintNumber(std::int32_t number) {
    std::uint8_t digits[13];
    std::uint8_t length = FormatSigned(number, digits);
    digits[length++] = kBlank;
    WriteFitted(digits, length);
}

void PrintLineEnd() {
    NewLine();
    ShowCursorPosition();
}

void Beep(std::uint16_t location) {
    if (toneQueue == nullptr) {
        toneQueue = static_cast<ToneEntry*>(Host().TakeMemory(kToneQueueBytes));
        if (toneQueue == nullptr) RaiseError(error::kOutOfMemory, location);
    }
    // The tone machinery starts on a tick of the system clock.
    if (!Host().TonePlaying()) WaitTicks(1);
    toneQueue[toneTail] = ToneEntry{kBeepDivisor, 0, kBeepPeriods};
    toneTail = static_cast<std::uint16_t>((toneTail + 1) % kToneQueueEntries);
    // The platform's speaker plays in the background, so every queued entry
    // is handed over at once.
    while (toneHead != toneTail) {
        const ToneEntry& entry = toneQueue[toneHead];
        Host().PlayTone(entry.divisor, entry.periods, entry.pausePeriods);
        toneHead = static_cast<std::uint16_t>((toneHead + 1) % kToneQueueEntries);
    }
    WaitTicks(kBeepWaitTicks);
}

std::int16_t KeyWaiting() {
    if (keyKept) return -1;
    if (Host().TakeKeystroke()) {
        keyKept = true;
        return -1;
    }
    return 0;
}

void WaitForKey() {
    // With no keyboard there is nothing to wait for.
    while (KeyWaiting() == 0 && Host().KeyboardPresent()) Host().WaitForKeystroke();
}

void ActOnBreak() {
    Host().ClearBreak();
    keyKept = false;
    while (Host().TakeKeystroke()) {
    }
    EndProgram();
}

void WaitForTone() {
    while (Host().TonePlaying()) WaitTicks(1);
}

void FinishTone() {
    WaitForTone();
    Host().SilenceSpeaker();
}

void RestoreConsoleDisplay() { Host().RestoreDisplay(); }

void ResetConsoleForFatalReport() {
    window = TextWindowRect{1, 1, Host().ScreenColumns(), Host().ScreenRows()};
    attribute = Host().GraphicsMode() ? kGraphicsReportAttribute : kStartAttribute;
}

void WriteRaw(const std::uint8_t* bytes, std::uint16_t length) { WriteCells(bytes, length); }

std::uint8_t FormatSigned(std::int32_t value, std::uint8_t* out) {
    std::uint8_t length = 0;
    out[length++] = value < 0 ? '-' : kBlank;
    // The magnitude as unsigned, so that the most negative value has one too.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    std::uint8_t reversed[10];
    std::uint8_t count = 0;
    do {
        reversed[count++] = static_cast<std::uint8_t>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0) out[length++] = reversed[--count];
    return length;
}

}  // namespace subjsort
