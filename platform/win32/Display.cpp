// Display.cpp - the program's screen in the console window: cells, cursor, border, display restore.
#include "platform/win32/Display.h"

#include "platform/hosted/Glyphs.h"
#include "platform/win32/Machine.h"

namespace subjsort {

namespace {

// Keeps the program's screen as a grid of cells in memory and brings the console window up to date
// with it. PutCell and ScrollUp change only the wanted grid; SetCursor, HideCursor and
// RestoreDisplay also flush, and Draw then sends the cells that differ from the shown grid. Open
// has to run first, since it finds the window's place and sizes both grids. After GiveBack,
// flushes write nothing, though the wanted grid can still change.
constexpr int kDefaultColumns = 80;
constexpr int kDefaultRows = 25;

}  // namespace

// --- ConsoleScreen --------------------------------------------------------------

void ConsoleScreen::Open() {
    int columns = kDefaultColumns;
    int rows = kDefaultRows;
    // A null device takes the same path as a failed open: output stays invalid and the default
    // size holds.
    HANDLE handle = device == nullptr ? INVALID_HANDLE_VALUE
                                      : CreateFileW(device, GENERIC_READ | GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                                    nullptr);
    CONSOLE_SCREEN_BUFFER_INFO facts{};
    // A handle that opens but cannot describe a screen buffer is closed here, before output takes
    // it, so Present() stays false.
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
        // The window's edges are inclusive: Left 0 and Right 79 make 80 columns.
        columns = facts.srWindow.Right - facts.srWindow.Left + 1;
        rows = facts.srWindow.Bottom - facts.srWindow.Top + 1;
        if (!GetConsoleCursorInfo(output, &savedCursor)) savedCursor = CONSOLE_CURSOR_INFO{25, TRUE};
        // Starts from the cursor's real state, so the first Draw sends the visibility only if the
        // program wants another.
        sentVisible = savedCursor.bVisible != FALSE;
        GetConsoleMode(output, &savedMode);
    }
    wanted.Resize(columns, rows);
    shown.Resize(columns, rows);
}

// The changed cells go out as runs along each row, one call a run; cells
// the program never wrote are left as they were found.
void ConsoleScreen::Flush() {
    if (!Present()) return;
    AcquireSRWLockExclusive(&lock);
    // Tested under the lock: a flush that waited while GiveBack ran must not draw on the restored
    // console.
    if (!givenBack) Draw();
    ReleaseSRWLockExclusive(&lock);
}

// The caller holds the lock. Rows and columns count from 1 here, console coordinates from 0.
void ConsoleScreen::Draw() {
    std::vector<CHAR_INFO> run;
    for (int row = 1; row <= wanted.Rows(); ++row) {
        int column = 1;
        while (column <= wanted.Columns()) {
            auto changed = [&](int at) {
                const hosted::Cell& cell = wanted.At(row, at);
                const hosted::Cell& onScreen = shown.At(row, at);
                return cell.known && !(onScreen.known && onScreen.character == cell.character &&
                                       onScreen.attribute == cell.attribute);
            };
            if (!changed(column)) {
                ++column;
                continue;
            }
            int first = column;
            run.clear();
            // An unchanged cell ends the run: changes at columns 3, 4 and 6 go out as two calls, 3
            // to 4 and 6 alone.
            while (column <= wanted.Columns() && changed(column)) {
                const hosted::Cell& cell = wanted.At(row, column);
                CHAR_INFO info{};
                info.Char.UnicodeChar = static_cast<WCHAR>(hosted::kCodePage437[cell.character]);
                info.Attributes = cell.attribute;   // the console's attributes are the PC's
                run.push_back(info);
                shown.At(row, column) = cell;
                ++column;
            }
            COORD size{static_cast<SHORT>(run.size()), 1};
            // column is already one past the run, hence the 2. With left 0, top 100, row 3 and
            // cells 5 to 7 changed, column is 8 and the area is columns 4 to 6 of buffer row 102.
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
        // Starting from the saved shape keeps the cursor's size; only its visibility changes.
        CONSOLE_CURSOR_INFO shape = savedCursor;
        shape.bVisible = cursorVisible ? TRUE : FALSE;
        SetConsoleCursorInfo(output, &shape);
        sentVisible = cursorVisible;
    }
}

void ConsoleScreen::GiveBack() {
    if (!Present()) return;
    AcquireSRWLockExclusive(&lock);
    // A second call finds the flag set and leaves the console alone.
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
    // Stays in memory until the next flush, which SetCursor or WaitForTickAfter brings.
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
    // Only the cursor's visibility returns; givenBack is untouched, so drawing goes on afterwards.
    screen.cursorVisible = true;
    screen.Flush();
}

}  // namespace subjsort
