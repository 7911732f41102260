// Placeholder.cpp - stands in for the console until it is built. Delete when replaced.
#include "services/console/Console.h"

namespace subjsort {
// Keeps no state: output is dropped and queries give fixed answers, such as row 1, column 1 of an
// 80 by 25 window.
void StartConsole() {}
TextWindowRect TextWindow() { return {1, 1, 80, 25}; }
int CursorRow() { return 1; }
int CursorColumn() { return 1; }
std::uint8_t TextAttribute() { return 7; }
void ClearScreen() {}
void SetColour(int, int, int, std::uint16_t) {}
void PrintText(StringRef) {}
void PrintNumber(std::int32_t) {}
void PrintLineEnd() {}
void Beep(std::uint16_t) {}
std::int16_t KeyWaiting() { return 0; }
void WaitForKey() {}
// Declared [[noreturn]], so control must not come back to the caller; the trap ensures that.
void ActOnBreak() { __builtin_trap(); }
void WaitForTone() {}
void FinishTone() {}
void RestoreConsoleDisplay() {}
void ResetConsoleForFatalReport() {}
void WriteRaw(const std::uint8_t*, std::uint16_t) {}
// Length 0 tells the caller that nothing was written to the buffer.
std::uint8_t FormatSigned(std::int32_t, std::uint8_t*) { return 0; }
}  // namespace subjsort
