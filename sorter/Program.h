// Program.h - the whole program as one function over a platform.
#pragma once

#include "services/port/Platform.h"

namespace subjsort {

// Runs the program from its first statement to its end on `platform`.
// Returns the exit status, which is always 0.
int RunProgram(Platform& platform);

// Hangs the program's error trap, its fatal report and its end steps on the
// run-time (RunProgram does it first).
void InstallProgramHandlers();

}  // namespace subjsort
