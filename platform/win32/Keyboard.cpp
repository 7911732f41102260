// Keyboard.cpp - the break flag, keystrokes from the console's input records, and the key wait.
#include "platform/win32/Keyboard.h"

#include "platform/win32/Machine.h"

namespace subjsort {

volatile LONG breakPressed = 0;

namespace {

// Keys that a PC keeps in its type-ahead although they give no character
// here, as ranges of virtual-key codes.
struct KeyRange {
    WORD first;
    WORD last;
};
constexpr KeyRange kTypeAheadKeys[] = {
    {0x08, 0x09},   // Backspace, Tab (with Ctrl or Alt)
    {0x0C, 0x0D},   // Clear (keypad 5), Enter
    {0x1B, 0x1B},   // Esc
    {0x20, 0x28},   // Space, PgUp, PgDn, End, Home, the arrows
    {0x2D, 0x2E},   // Insert, Delete
    {0x30, 0x39},   // digits (with Alt or Ctrl)
    {0x41, 0x5A},   // letters (with Alt)
    {0x60, 0x6F},   // the keypad
    {0x70, 0x7B},   // F1 to F12
    {0xBA, 0xC0},   // punctuation
    {0xDB, 0xDF},
    {0xE2, 0xE2},   // the extra key of international keyboards
};

constexpr DWORD kInputMode = ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS;

}  // namespace

bool IsKeystroke(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return false;
    if (record.Event.KeyEvent.uChar.UnicodeChar != 0) return true;
    WORD key = record.Event.KeyEvent.wVirtualKeyCode;
    for (const KeyRange& range : kTypeAheadKeys)
        if (key >= range.first && key <= range.last) return true;
    return false;
}

void ConsoleKeyboard::Open() {
    HANDLE handle = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    if (!GetConsoleMode(handle, &savedMode)) {
        CloseHandle(handle);
        return;
    }
    input = handle;
    // No line editing, no echo, no mouse or window records, no quick-edit
    // selection; Ctrl+C stays with the system, which calls the handler.
    SetConsoleMode(input, kInputMode);
}

void ConsoleKeyboard::GiveBack() {
    if (input == INVALID_HANDLE_VALUE || InterlockedExchange(&givenBack, 1) != 0) return;
    SetConsoleMode(input, savedMode);
}

bool ConsoleKeyboard::KeystrokeFirst() {
    if (repeats > 0) return true;
    if (!Present()) return false;
    for (;;) {
        INPUT_RECORD record{};
        DWORD count = 0;
        if (!PeekConsoleInputW(input, &record, 1, &count)) {
            gone = true;
            return false;
        }
        if (count == 0) return false;
        if (IsKeystroke(record)) return true;
        if (!ReadConsoleInputW(input, &record, 1, &count)) {
            gone = true;
            return false;
        }
    }
}

bool ConsoleKeyboard::Take() {
    if (!KeystrokeFirst()) return false;
    if (repeats > 0) {
        --repeats;
        return true;
    }
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!ReadConsoleInputW(input, &record, 1, &count) || count == 0) {
        gone = true;
        return false;
    }
    // A key held down comes as one record with its count of repeats.
    WORD held = record.Event.KeyEvent.wRepeatCount;
    repeats = held > 1 ? held - 1u : 0u;
    return true;
}

void ConsoleKeyboard::Wait() {
    while (!KeystrokeFirst()) {
        if (!Present()) return;
        // Signalled while any record waits; records that are not keys are
        // dropped above, and the wait starts again.
        if (WaitForSingleObject(input, INFINITE) != WAIT_OBJECT_0) {
            gone = true;
            return;
        }
    }
}

// --- WindowsPlatform: keyboard ----------------------------------------------------

bool WindowsPlatform::BreakPending() {
    Start();
    return breakPressed != 0;
}

void WindowsPlatform::ClearBreak() { InterlockedExchange(&breakPressed, 0); }

bool WindowsPlatform::TakeKeystroke() {
    Start();
    return keyboard.Take();
}

void WindowsPlatform::WaitForKeystroke() {
    Start();
    screen.Flush();
    keyboard.Wait();
}

bool WindowsPlatform::KeyboardPresent() {
    Start();
    return keyboard.Present();
}

}  // namespace subjsort
