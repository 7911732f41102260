// Display.h - the console's visible window as the program's text screen.
#pragma once

#include <cstdint>

#include "platform/hosted/CellGrid.h"
#include "platform/win32/Windows.h"

namespace subjsort {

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

    const wchar_t* device = L"CONOUT$";   // the console's screen; nullptr: run headless
    HANDLE output = INVALID_HANDLE_VALUE;   // CONOUT$, or none: headless
    SHORT left = 0;                         // the window's place in the buffer
    SHORT top = 0;
    hosted::CellGrid wanted;                // the program's screen
    hosted::CellGrid shown;                 // what the console shows, as far as written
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
