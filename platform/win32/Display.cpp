// Display.cpp - the program's screen in the console window: cells, cursor, border, display restore.
#include "platform/win32/Display.h"

#include "platform/win32/Machine.h"

namespace subjsort {

// Every byte is shown as its glyph: none ever acts on the console as a control.
const std::uint16_t kCodePage437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};
namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool IsBlank(std::uint8_t character) {
    return kCodePage437[character] == 0x20 || kCodePage437[character] == 0xA0;
}

}  // namespace

// --- ScreenCells ----------------------------------------------------------------

void ScreenCells::Reset(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    cells_.assign(static_cast<std::size_t>(columns * rows), Cell{});
}

void ScreenCells::Put(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    if (row < 1 || row > rows_ || column < 1 || column > columns_) return;
    At(row, column) = Cell{character, attribute, true};
}

void ScreenCells::ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) {
    if (top < 1) top = 1;
    if (left < 1) left = 1;
    if (bottom > rows_) bottom = rows_;
    if (right > columns_) right = columns_;
    if (top > bottom || left > right) return;
    for (int row = top; row < bottom; ++row)
        for (int column = left; column <= right; ++column) At(row, column) = At(row + 1, column);
    for (int column = left; column <= right; ++column) At(bottom, column) = Cell{' ', attribute, true};
}

std::string ScreenCells::TextRows() const {
    std::string out;
    for (int row = 1; row <= rows_; ++row) {
        std::string line;
        std::size_t keep = 0;
        for (int column = 1; column <= columns_; ++column) {
            const Cell& cell = At(row, column);
            std::uint8_t character = cell.known ? cell.character : ' ';
            AppendUtf8(line, kCodePage437[character]);
            if (!IsBlank(character)) keep = line.size();
        }
        if (keep == 0) continue;
        line.resize(keep);
        out += line;
        out += '\n';
    }
    return out;
}

// --- ConsoleScreen --------------------------------------------------------------

void ConsoleScreen::Open() {
    int columns = kDefaultColumns;
    int rows = kDefaultRows;
    HANDLE handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO facts{};
    if (handle != INVALID_HANDLE_VALUE && !GetConsoleScreenBufferInfo(handle, &facts)) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }
    if (handle != INVALID_HANDLE_VALUE) {
        output = handle;
        // The visible window is the text screen; the rest of the buffer
        // (the scroll-back) is never touched.
        left = facts.srWindow.Left;
        top = facts.srWindow.Top;
        columns = facts.srWindow.Right - facts.srWindow.Left + 1;
        rows = facts.srWindow.Bottom - facts.srWindow.Top + 1;
        if (!GetConsoleCursorInfo(output, &savedCursor)) savedCursor = CONSOLE_CURSOR_INFO{25, TRUE};
        sentVisible = savedCursor.bVisible != FALSE;
        GetConsoleMode(output, &savedMode);
    }
    wanted.Reset(columns, rows);
    shown.Reset(columns, rows);
}

// The changed cells go out as runs along each row, one call a run; cells
// the program never wrote are left as they were found.
void ConsoleScreen::Flush() {
    if (!Present()) return;
    AcquireSRWLockExclusive(&lock);
    if (!givenBack) Draw();
    ReleaseSRWLockExclusive(&lock);
}

void ConsoleScreen::Draw() {
    std::vector<CHAR_INFO> run;
    for (int row = 1; row <= wanted.Rows(); ++row) {
        int column = 1;
        while (column <= wanted.Columns()) {
            auto changed = [&](int at) {
                const ScreenCells::Cell& cell = wanted.At(row, at);
                const ScreenCells::Cell& onScreen = shown.At(row, at);
                return cell.known && !(onScreen.known && onScreen.character == cell.character &&
                                       onScreen.attribute == cell.attribute);
            };
            if (!changed(column)) {
                ++column;
                continue;
            }
            int first = column;
            run.clear();
            while (column <= wanted.Columns() && changed(column)) {
                const ScreenCells::Cell& cell = wanted.At(row, column);
                CHAR_INFO info{};
                info.Char.UnicodeChar = static_cast<WCHAR>(kCodePage437[cell.character]);
                info.Attributes = cell.attribute;   // the console's attributes are the PC's
                run.push_back(info);
                shown.At(row, column) = cell;
                ++column;
            }
            COORD size{static_cast<SHORT>(run.size()), 1};
            SMALL_RECT area{static_cast<SHORT>(left + first - 1), static_cast<SHORT>(top + row - 1),
                            static_cast<SHORT>(left + column - 2), static_cast<SHORT>(top + row - 1)};
            WriteConsoleOutputW(output, run.data(), size, COORD{0, 0}, &area);
        }
    }
    if (cursorRow > 0 && (cursorRow != sentRow || cursorColumn != sentColumn)) {
        SetConsoleCursorPosition(output, COORD{static_cast<SHORT>(left + cursorColumn - 1),
                                               static_cast<SHORT>(top + cursorRow - 1)});
        sentRow = cursorRow;
        sentColumn = cursorColumn;
    }
    if (cursorVisible != sentVisible) {
        CONSOLE_CURSOR_INFO shape = savedCursor;
        shape.bVisible = cursorVisible ? TRUE : FALSE;
        SetConsoleCursorInfo(output, &shape);
        sentVisible = cursorVisible;
    }
}

void ConsoleScreen::GiveBack() {
    if (!Present()) return;
    AcquireSRWLockExclusive(&lock);
    if (!givenBack) {
        givenBack = true;
        SetConsoleCursorInfo(output, &savedCursor);
        SetConsoleMode(output, savedMode);
    }
    ReleaseSRWLockExclusive(&lock);
}

// --- WindowsPlatform: display -----------------------------------------------------

int WindowsPlatform::ScreenColumns() {
    Start();
    return screen.wanted.Columns();
}

int WindowsPlatform::ScreenRows() {
    Start();
    return screen.wanted.Rows();
}

bool WindowsPlatform::TwoColourGraphicsMode() { return false; }
bool WindowsPlatform::GraphicsMode() { return false; }

void WindowsPlatform::PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    Start();
    screen.wanted.Put(row, column, character, attribute);
}

void WindowsPlatform::ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) {
    Start();
    screen.wanted.ScrollUp(top, left, bottom, right, attribute);
}

// The program moves its cursor at the end of every console operation: that
// is when its changes reach the console.
void WindowsPlatform::SetCursor(int row, int column) {
    Start();
    screen.cursorRow = row;
    screen.cursorColumn = column;
    screen.Flush();
}

void WindowsPlatform::SetBorder(std::uint8_t) {}   // a console window has no border colour

void WindowsPlatform::HideCursor() {
    Start();
    screen.cursorVisible = false;
    screen.Flush();
}

void WindowsPlatform::RestoreDisplay() {
    Start();
    screen.cursorVisible = true;
    screen.Flush();
}

}  // namespace subjsort
