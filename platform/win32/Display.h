// Display.h - the console's visible window as the program's text screen.
//
// It also brings in the system's header, lean, for the host's other files.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace subjsort {

// A screen of cells kept in memory: what the program wrote, and which cells
// it wrote at all. (The same grid serves every hosted host.)
class ScreenCells {
public:
    struct Cell {
        std::uint8_t character = ' ';
        std::uint8_t attribute = 7;
        bool known = false;   // written by the program (or, for what is shown, drawn)
    };

    void Reset(int columns, int rows);
    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    // Rows and columns from 1; cells outside the grid are not there.
    Cell& At(int row, int column) {
        return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
    }
    const Cell& At(int row, int column) const {
        return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
    }
    void Put(int row, int column, std::uint8_t character, std::uint8_t attribute);
    // Moves rows top+1..bottom of the rectangle up by one and fills the
    // bottom row with blanks in `attribute`; the rectangle is clipped.
    void ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute);
    // The non-blank rows as UTF-8 text, each ended by a line feed, trailing
    // blanks left out; cells never written count as blanks.
    std::string TextRows() const;

private:
    int columns_ = 0;
    int rows_ = 0;
    std::vector<Cell> cells_;
};

// Each byte's code page 437 glyph as a Unicode code point (byte 0 a blank).
extern const std::uint16_t kCodePage437[256];

struct ConsoleScreen {
    // Opens the console's screen buffer and reads its window; without a
    // console the screen is 80 by 25 and kept in memory only.
    void Open();
    // Writes the cells that changed since the last flush, moves the cursor
    // and shows or hides it as the program last asked.
    void Flush();
    // The cursor's shape and the output mode as found; idempotent, and safe
    // from the thread that the system runs console events on.
    void GiveBack();
    bool Present() const { return output != INVALID_HANDLE_VALUE; }
    // The part of Flush that writes to the console.
    void Draw();

    HANDLE output = INVALID_HANDLE_VALUE;   // CONOUT$, or none: headless
    SHORT left = 0;                         // the window's place in the buffer
    SHORT top = 0;
    ScreenCells wanted;                     // the program's screen
    ScreenCells shown;                      // what the console shows, as far as written
    int cursorRow = 0;                      // the program's cursor; 0: never given
    int cursorColumn = 0;
    bool cursorVisible = true;              // false from HideCursor to RestoreDisplay
    int sentRow = 0;                        // as last given to the console
    int sentColumn = 0;
    bool sentVisible = true;
    CONSOLE_CURSOR_INFO savedCursor{};
    DWORD savedMode = 0;
    // Flush and GiveBack exclude each other: the console is given back from
    // another thread when the window closes.
    SRWLOCK lock = SRWLOCK_INIT;
    bool givenBack = false;
};

}  // namespace subjsort
