// Clock.cpp - the clock's ticks and the tone queue that the timer interrupt plays on the speaker.
#include "platform/dos/Machine.h"

namespace subjsort {

namespace {

std::uint8_t NextEntry(std::uint8_t index) { return static_cast<std::uint8_t>((index + 1) % kToneEntries); }

}  // namespace

std::uint32_t DosPlatform::Ticks() {
    DisableInterrupts();
    std::uint32_t ticks = PeekDword(0x40, 0x6C);
    EnableInterrupts();
    return ticks;
}

void DosPlatform::WaitForTickAfter(std::uint32_t tick) {
    while (Ticks() == tick) Halt();
}

void DosPlatform::PlayTone(std::uint16_t divisor, std::uint32_t periods, std::uint32_t pausePeriods) {
    DisableInterrupts();
    // A full queue frees an entry as the timer plays on.
    while (NextEntry(tone_tail) == tone_head) {
        Halt();
        DisableInterrupts();
    }
    ToneEntry& entry = tone_queue[tone_tail];
    entry.divisor = divisor;
    entry.periods = periods;
    entry.pausePeriods = pausePeriods;
    tone_tail = NextEntry(tone_tail);
    if (timer_hooked == 0) HookTimer();
    EnableInterrupts();
}

bool DosPlatform::TonePlaying() { return tone_phase != 0 || tone_head != tone_tail; }

void DosPlatform::SilenceSpeaker() {
    DisableInterrupts();
    tone_head = tone_tail;
    tone_phase = 0;
    SpeakerOff();
    if (timer_hooked != 0) UnhookTimer();
    EnableInterrupts();
}

}  // namespace subjsort
