// Terminal.h - the host's display, keyboard, clock and speaker state.
#pragma once

namespace subjsort {

struct HostTerminal {};

}  // namespace subjsort
