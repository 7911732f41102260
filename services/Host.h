// Host.h - the platform that the current run talks to.
#pragma once

#include "platform/Platform.h"

namespace subjsort {

// Set once by RunProgram before anything else runs.
void SetHost(Platform& platform);
Platform& Host();

}  // namespace subjsort
