// StartUp.cpp - the filter host's start-up facts: a DOS of today, standard output kept.
#include <cstring>

#include "platform/filter/Machine.h"

namespace subjsort::filter {

namespace {
constexpr int kColumns = 80;
constexpr int kRows = 25;
}  // namespace

FilterPlatform::FilterPlatform() : screen_(kColumns, kRows) {}

std::uint16_t FilterPlatform::DosVersion() { return 0x0500; }

void FilterPlatform::WriteStandardOutput(const char* text, std::uint16_t length) {
    std::size_t room = sizeof standardOutput_ - standardOutputLength_;
    std::size_t take = length < room ? length : room;
    std::memcpy(standardOutput_ + standardOutputLength_, text, take);
    standardOutputLength_ += take;
}

}  // namespace subjsort::filter
