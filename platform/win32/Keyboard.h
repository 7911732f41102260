// Keyboard.h - keystrokes from the console's input records, and the break flag.
#pragma once

#include "platform/win32/Windows.h"

namespace subjsort {

// True when the record is a keystroke: a key pressed that gives a
// character, or a key that a PC keeps in its type-ahead (function keys, the
// cursor keys, a key with Alt). Shift, Ctrl, Alt, the lock keys and the
// like alone are none.
bool IsKeystroke(const INPUT_RECORD& record);

struct ConsoleKeyboard {
    // Opens the console's input and sets its mode: keys one at a time, no
    // echo, Ctrl+C to the console event handler.
    void Open();
    // The input mode as found; idempotent, and safe from the thread that
    // the system runs console events on.
    void GiveBack();
    bool Present() const { return input != INVALID_HANDLE_VALUE && !gone; }
    // Takes one keystroke when one is waiting.
    bool Take();
    // Blocks in the system until a keystroke is waiting; does not take it.
    void Wait();

    HANDLE input = INVALID_HANDLE_VALUE;   // CONIN$, or none
    DWORD savedMode = 0;
    bool gone = false;                     // the input failed: no keyboard from then on
    DWORD repeats = 0;                     // keystrokes still held by the last record taken
    volatile LONG givenBack = 0;

private:
    // Drops the records in front that are not keystrokes; true when a
    // keystroke is then first.
    bool KeystrokeFirst();
};

// Set by the console event handler on Ctrl+C and Ctrl+Break.
extern volatile LONG breakPressed;

}  // namespace subjsort
