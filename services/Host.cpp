// Host.cpp - the platform that the current run talks to.
#include "services/Host.h"

namespace subjsort {

namespace {
Platform* current = nullptr;
}

void SetHost(Platform& platform) { current = &platform; }

Platform& Host() { return *current; }

}  // namespace subjsort
