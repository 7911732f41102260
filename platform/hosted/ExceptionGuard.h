// ExceptionGuard.h - the non-local exit of hosted builds, as a C++ exception.
//
// RunGuarded runs the body inside a try block; LeaveGuarded throws a value
// only that block catches. Core code never catches it, so it reaches the
// innermost guarded run.
#pragma once

#include "services/port/Platform.h"

namespace subjsort::hosted {

// True when body(context) returned, false when it left by LeaveGuarded.
bool RunGuarded(Platform::Body body, void* context);
[[noreturn]] void LeaveGuarded();

}  // namespace subjsort::hosted
