// Clock.cpp - the host's clock ticks from a monotonic clock, and its tone as the terminal bell.
#include <time.h>

#include <cerrno>

#include "platform/posix/Machine.h"

namespace subjsort {

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1000000000;
constexpr std::int64_t kTimerClock = 1193182;   // Hz
constexpr std::int64_t kTickCycles = 65536;     // timer-clock cycles a tick
constexpr std::int64_t kPeriodCycles = 2048;    // timer-clock cycles a fast period

__extension__ typedef unsigned __int128 Wide;

std::int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

std::uint64_t TicksAt(std::int64_t nanoseconds) {
    return static_cast<std::uint64_t>(static_cast<Wide>(nanoseconds) * kTimerClock /
                                      (static_cast<Wide>(kTickCycles) * kNanosecondsPerSecond));
}

// The first nanosecond at which the tick count reaches `tick`.
std::int64_t TickStartsAt(std::uint64_t tick) {
    Wide scaled = static_cast<Wide>(tick) * kTickCycles * kNanosecondsPerSecond;
    return static_cast<std::int64_t>((scaled + kTimerClock - 1) / kTimerClock);
}

}  // namespace

std::uint32_t PosixPlatform::Ticks() { return static_cast<std::uint32_t>(TicksAt(MonotonicNanoseconds())); }

void PosixPlatform::WaitForTickAfter(std::uint32_t tick) {
    terminal.Flush();
    for (;;) {
        std::uint64_t now = TicksAt(MonotonicNanoseconds());
        if (static_cast<std::uint32_t>(now) != tick) return;
        std::int64_t wake = TickStartsAt(now + 1);
        timespec until{static_cast<time_t>(wake / kNanosecondsPerSecond),
                       static_cast<long>(wake % kNanosecondsPerSecond)};
        int result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
        if (result == EINTR && terminal.RedrawPending()) terminal.Flush();
    }
}

// The tone sounds as the terminal's bell, sent straight to the terminal and
// never through the cells; its length is kept so that the program can wait.
void PosixPlatform::PlayTone(std::uint16_t divisor, std::uint32_t periods, std::uint32_t pausePeriods) {
    terminal.Start();
    std::int64_t now = MonotonicNanoseconds();
    std::int64_t from = terminal.toneEndsAt > now ? terminal.toneEndsAt : now;
    Wide cycles = (static_cast<Wide>(periods) + pausePeriods) * kPeriodCycles;
    terminal.toneEndsAt = from + static_cast<std::int64_t>(cycles * kNanosecondsPerSecond / kTimerClock);
    if (divisor != 0) terminal.Ring();
}

bool PosixPlatform::TonePlaying() { return MonotonicNanoseconds() < terminal.toneEndsAt; }

void PosixPlatform::SilenceSpeaker() { terminal.toneEndsAt = 0; }

}  // namespace subjsort
