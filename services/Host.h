// Host.h - the platform that the current run talks to.
#pragma once

#include "services/port/Platform.h"

namespace subjsort {

namespace detail {
extern Platform* currentHost;   // set by SetHost
}

// Set once by RunProgram before anything else runs.
void SetHost(Platform& platform);
inline Platform& Host() { return *detail::currentHost; }

}  // namespace subjsort
