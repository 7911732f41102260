// Keyboard.cpp - the filter host has no keyboard: no key waits, no break is pressed.
//
// An interrupt from the terminal ends the whole command by its signal
// (subjsort-file's own handlers), not the program by its break key.
#include "platform/filter/Machine.h"

namespace subjsort::filter {

bool FilterPlatform::BreakPending() { return false; }
void FilterPlatform::ClearBreak() {}
bool FilterPlatform::TakeKeystroke() { return false; }
void FilterPlatform::WaitForKeystroke() {}
bool FilterPlatform::KeyboardPresent() { return false; }

}  // namespace subjsort::filter
