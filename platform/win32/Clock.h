// Clock.h - the clock's ticks from the performance counter, and tones played on a thread of the host.
#pragma once

#include "platform/win32/Windows.h"

#include <cstdint>

namespace subjsort {

struct ToneClock {
    ToneClock();

    std::uint64_t Now() const;                          // ticks of the performance counter
    std::uint64_t TicksAt(std::uint64_t count) const;   // clock ticks since the counter's start
    // Hands a tone to the player thread (started on first use).
    static void Queue(DWORD frequency, DWORD milliseconds);
    // Forgets the tones not yet begun.
    static void Drop();

    std::uint64_t frequency = 1;   // of the performance counter, a second
    std::uint64_t toneEndsAt = 0;  // counter value: the tone and its pause are over
};

}  // namespace subjsort
