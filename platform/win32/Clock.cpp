// Clock.cpp - the clock's ticks, the wait for the next one, and the tone on the speaker.
#include "platform/win32/Clock.h"

#include "platform/win32/Machine.h"

namespace subjsort {

namespace {

constexpr std::uint64_t kTimerClock = 1193182;   // Hz
constexpr std::uint64_t kTickCycles = 65536;     // timer-clock cycles a tick
constexpr std::uint64_t kPeriodCycles = 2048;    // timer-clock cycles a fast period

__extension__ typedef unsigned __int128 Wide;

// The tones waiting for the player thread. It lives as long as the
// process (a tone may still sound while the program ends), so its state is
// not part of any platform object; nothing in it needs destroying.
struct TonePlayer {
    struct Tone {
        DWORD frequency;
        DWORD milliseconds;
    };
    static constexpr int kQueued = 8;
    SRWLOCK lock = SRWLOCK_INIT;
    Tone queue[kQueued] = {};
    int start = 0;
    int length = 0;
    HANDLE wake = nullptr;     // an event: a tone was queued
    HANDLE thread = nullptr;
};
TonePlayer player;

// Plays the queued tones in turn. Beep blocks for the tone's length on
// Windows, so it never runs on the program's own thread.
DWORD WINAPI PlayTones(void*) {
    for (;;) {
        WaitForSingleObject(player.wake, INFINITE);
        for (;;) {
            AcquireSRWLockExclusive(&player.lock);
            if (player.length == 0) {
                ReleaseSRWLockExclusive(&player.lock);
                break;
            }
            TonePlayer::Tone tone = player.queue[player.start];
            player.start = (player.start + 1) % TonePlayer::kQueued;
            --player.length;
            ReleaseSRWLockExclusive(&player.lock);
            Beep(tone.frequency, tone.milliseconds);
        }
    }
}

}  // namespace

ToneClock::ToneClock() {
    LARGE_INTEGER rate{};
    if (QueryPerformanceFrequency(&rate) && rate.QuadPart > 0) frequency = static_cast<std::uint64_t>(rate.QuadPart);
}

std::uint64_t ToneClock::Now() const {
    LARGE_INTEGER count{};
    QueryPerformanceCounter(&count);
    return static_cast<std::uint64_t>(count.QuadPart);
}

std::uint64_t ToneClock::TicksAt(std::uint64_t count) const {
    return static_cast<std::uint64_t>(static_cast<Wide>(count) * kTimerClock /
                                      (static_cast<Wide>(kTickCycles) * frequency));
}

void ToneClock::Queue(DWORD toneFrequency, DWORD milliseconds) {
    AcquireSRWLockExclusive(&player.lock);
    if (player.thread == nullptr) {
        player.wake = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (player.wake != nullptr)
            player.thread = CreateThread(nullptr, 64 * 1024, PlayTones, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                         nullptr);
    }
    bool queued = player.thread != nullptr && player.length < TonePlayer::kQueued;
    if (queued) {
        player.queue[(player.start + player.length) % TonePlayer::kQueued] = TonePlayer::Tone{toneFrequency, milliseconds};
        ++player.length;
    }
    ReleaseSRWLockExclusive(&player.lock);
    if (queued) SetEvent(player.wake);
}

void ToneClock::Drop() {
    AcquireSRWLockExclusive(&player.lock);
    player.length = 0;
    ReleaseSRWLockExclusive(&player.lock);
}

// --- WindowsPlatform: clock and speaker ---------------------------------------------

std::uint32_t WindowsPlatform::Ticks() { return static_cast<std::uint32_t>(clock.TicksAt(clock.Now())); }

void WindowsPlatform::WaitForTickAfter(std::uint32_t tick) {
    screen.Flush();
    for (;;) {
        std::uint64_t now = clock.Now();
        std::uint64_t ticks = clock.TicksAt(now);
        if (static_cast<std::uint32_t>(ticks) != tick) return;
        // Until the counter reaches the next tick, rounded up to a whole
        // millisecond (the system may wake later still: the loop asks again).
        Wide next = (static_cast<Wide>(ticks + 1) * kTickCycles * clock.frequency + kTimerClock - 1) / kTimerClock;
        Wide left = next > now ? next - now : 0;
        auto milliseconds = static_cast<DWORD>((left * 1000 + clock.frequency - 1) / clock.frequency);
        Sleep(milliseconds > 0 ? milliseconds : 1);
    }
}

// The tone's length and the pause after it are kept, so that the program
// can wait for them; the sound itself plays on the host's thread.
void WindowsPlatform::PlayTone(std::uint16_t divisor, std::uint32_t periods, std::uint32_t pausePeriods) {
    Start();
    std::uint64_t now = clock.Now();
    std::uint64_t from = clock.toneEndsAt > now ? clock.toneEndsAt : now;
    Wide cycles = (static_cast<Wide>(periods) + pausePeriods) * kPeriodCycles;
    clock.toneEndsAt = from + static_cast<std::uint64_t>(cycles * clock.frequency / kTimerClock);
    if (divisor == 0 || periods == 0 || !screen.Present()) return;
    screen.Flush();
    auto hertz = static_cast<DWORD>(kTimerClock / divisor);
    auto milliseconds = static_cast<DWORD>(static_cast<std::uint64_t>(periods) * kPeriodCycles * 1000 / kTimerClock);
    // Beep takes 37 Hz to 32,767 Hz.
    if (hertz < 37 || hertz > 32767) return;
    clock.Queue(hertz, milliseconds > 0 ? milliseconds : 1);
}

bool WindowsPlatform::TonePlaying() { return clock.Now() < clock.toneEndsAt; }

void WindowsPlatform::SilenceSpeaker() {
    clock.toneEndsAt = 0;
    clock.Drop();
}

}  // namespace subjsort
