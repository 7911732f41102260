// Console.h - the text console: a window of character cells, a cursor and a colour.
#pragma once

#include <cstdint>

#include "services/strings/StringSpace.h"

namespace subjsort {

struct TextWindowRect {
    int left, top, right, bottom;   // from 1
};

// Takes over the display found at start: window = whole screen, cursor
// hidden, TextAttribute 7, no Ctrl+Break pending, no keystroke kept.
void StartConsole();

TextWindowRect TextWindow();
int CursorRow();
int CursorColumn();                 // 0 marks a pending wrap
std::uint8_t TextAttribute();

void ClearScreen();

// An argument of kLeftOut is not given.
constexpr int kLeftOut = -32768;
void SetColour(int foreground, int background, int border, std::uint16_t location);

// PrintText and PrintNumber act on a pending Ctrl+Break first. A number is
// written as a sign position, all its digits and a blank.
void PrintText(StringRef text);
void PrintNumber(std::int32_t number);
void PrintLineEnd();

void Beep(std::uint16_t location);

// -1 when a keystroke is waiting (taken into the console's buffer), else 0.
std::int16_t KeyWaiting();
// The error trap's wait: returns once KeyWaiting has found a keystroke,
// sleeping meanwhile instead of asking again and again; at once where the
// platform has no keyboard. Ctrl+Break does not end it.
void WaitForKey();

// Acts on a pending Ctrl+Break: clears it, throws away every waiting
// keystroke and ends the program.
[[noreturn]] void ActOnBreak();

// The console's steps at the end of the program and for the fatal report.
void WaitForTone();
void FinishTone();   // waits for the tone, silences the speaker, normal timer
void RestoreConsoleDisplay();
void ResetConsoleForFatalReport();
// Writes bytes at the cursor as PrintText does, without the fit rule and
// without looking at a pending Ctrl+Break.
void WriteRaw(const std::uint8_t* bytes, std::uint16_t length);

// Writes `value` as a sign position (a blank or "-") and its decimal digits
// without leading zeros into `out` (at least 12 bytes); returns the length.
std::uint8_t FormatSigned(std::int32_t value, std::uint8_t* out);

}  // namespace subjsort
