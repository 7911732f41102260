// TerminalPlaceholder.cpp - stands in for the host terminal until built. Delete when replaced.
#include "platform/posix/HostPlatform.h"

namespace subjsort {
// Gives the host terminal fixed answers so that the program can link and run with no display,
// keyboard or speaker: an 80 by 25 text screen, no graphics, no keyboard, no break pending.
void HostPlatform::Finish() {}
int HostPlatform::ScreenColumns() { return 80; }
int HostPlatform::ScreenRows() { return 25; }
bool HostPlatform::TwoColourGraphicsMode() { return false; }
bool HostPlatform::GraphicsMode() { return false; }
void HostPlatform::PutCell(int, int, std::uint8_t, std::uint8_t) {}
void HostPlatform::ScrollUp(int, int, int, int, std::uint8_t) {}
void HostPlatform::SetCursor(int, int) {}
void HostPlatform::SetBorder(std::uint8_t) {}
void HostPlatform::HideCursor() {}
void HostPlatform::RestoreDisplay() {}
bool HostPlatform::BreakPending() { return false; }
void HostPlatform::ClearBreak() {}
// Both waits (WaitForKeystroke, WaitForTickAfter) return at once, and Ticks stays at 0, so no call
// here blocks or lets time pass.
bool HostPlatform::TakeKeystroke() { return false; }
void HostPlatform::WaitForKeystroke() {}
bool HostPlatform::KeyboardPresent() { return false; }
std::uint32_t HostPlatform::Ticks() { return 0; }
void HostPlatform::WaitForTickAfter(std::uint32_t) {}
void HostPlatform::PlayTone(std::uint16_t, std::uint32_t, std::uint32_t) {}
bool HostPlatform::TonePlaying() { return false; }
void HostPlatform::SilenceSpeaker() {}
}  // namespace subjsort
