// Host.cpp - the platform that the current run talks to.
#include "services/Host.h"

namespace subjsort {

namespace detail {
Platform* currentHost = nullptr;
}

void SetHost(Platform& platform) { detail::currentHost = &platform; }

}  // namespace subjsort
