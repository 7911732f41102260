// Program.h - the whole program as one function over a platform.
#pragma once

#include "platform/Platform.h"

namespace subjsort {

// Runs the program from its first statement to its end on `platform`.
// Returns the exit status, which is always 0.
int RunProgram(Platform& platform);

// Ends the program: finishes the tone, closes every channel, restores the
// display and leaves for the operating system with status 0.
[[noreturn]] void EndProgram();

}  // namespace subjsort
