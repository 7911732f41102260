// Clock.cpp - the filter host's clock, which moves on when the program waits for it, and a silent speaker.
#include "platform/filter/Machine.h"

namespace subjsort::filter {

std::uint32_t FilterPlatform::Ticks() { return ticks_; }

// No one watches the screen, so a wait for the next tick takes no time.
void FilterPlatform::WaitForTickAfter(std::uint32_t tick) {
    if (ticks_ == tick) ++ticks_;
}

void FilterPlatform::PlayTone(std::uint16_t, std::uint32_t, std::uint32_t) {}
bool FilterPlatform::TonePlaying() { return false; }
void FilterPlatform::SilenceSpeaker() {}

}  // namespace subjsort::filter
