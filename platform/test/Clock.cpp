// Clock.cpp - the test double's clock, which advances without sleeping, and its speaker log.
#include "platform/test/Machine.h"

namespace subjsort::test {

void TestPlatform::WaitForTickAfter(std::uint32_t tick) {
    At(Moment::WaitTick);
    if (ticks == tick) ++ticks;
}

void TestPlatform::PlayTone(std::uint16_t divisor, std::uint32_t periods, std::uint32_t pausePeriods) {
    tones.push_back(Tone{divisor, periods, pausePeriods});
    // 32 fast periods make one tick. A tone played while one sounds follows it.
    std::uint32_t from = toneEndsAt > ticks ? toneEndsAt : ticks;
    toneEndsAt = from + (periods + pausePeriods + 31) / 32;
    speakerSilenced = false;
    At(Moment::PlayTone);
}

bool TestPlatform::TonePlaying() { return ticks < toneEndsAt; }

}  // namespace subjsort::test
