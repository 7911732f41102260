// Display.h - the host's terminal: display state shared with the keyboard, clock and speaker.
//
// The display and the keyboard are the controlling terminal, taken over the
// first time the program asks for either: raw mode, no auto-wrap, the cursor
// hidden. The program's screen is kept as a grid of cells; what changed is
// drawn with cursor addressing and colours when the program moves its cursor
// or is about to wait. With no terminal the grid is kept in memory only and
// its text rows go to standard error at the end, when a row below the first
// holds text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/hosted/CellGrid.h"

namespace subjsort {

class TerminalOutput;

struct PosixTerminal {
    // The terminal to take over; tests point this at a pseudo-terminal.
    std::string device = "/dev/tty";

    // Takes over the terminal unless done already (or finished).
    void Start();
    // Draws every change and, once the display is restored, shows the cursor.
    void Flush();
    // Leaves the terminal as it was found, or with no terminal writes the
    // text rows to standard error, unless only the first row holds text.
    // Idempotent.
    void Finish();

    // Keyboard (Keyboard.cpp): takes one keystroke, all of its bytes, when
    // one is waiting.
    bool TakeKeystroke();
    void WaitForKeystroke();
    // Ctrl+Break, as the interrupt signal set it while the terminal is ours
    // (Display.cpp, beside the rest of the signal state).
    bool BreakPending() const;
    void ClearBreak();

    // The terminal was continued after a stop and wants its screen again.
    bool RedrawPending() const;
    // Sounds the terminal's bell, straight to the terminal, when it is in
    // the program's mode.
    void Ring();

    bool started = false;
    bool finished = false;
    int descriptor = -1;          // the terminal, or -1: no terminal
    bool keyboardGone = false;    // the terminal hung up or failed
    int columns = 80;
    int rows = 25;
    hosted::CellGrid wanted;      // the program's screen
    hosted::CellGrid shown;       // what the terminal shows, as far as known
    int cursorRow = 0;            // the program's cursor; 0: never given
    int cursorColumn = 0;
    bool cursorVisible = false;   // the display has been restored
    int sentRow = 0;              // the terminal's cursor as last sent; 0: unknown
    int sentColumn = 0;
    bool sentVisible = false;
    std::int64_t toneEndsAt = 0;  // monotonic nanoseconds

private:
    void Draw(TerminalOutput& out);
    void DumpText();
    int ReadByteWithin(int milliseconds);
};

}  // namespace subjsort
