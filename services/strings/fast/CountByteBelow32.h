// CountByteBelow32.h - the count of a byte value below 32 four bytes a step, for processors without vectors.
//
// It must give what CountByte (services/strings/StringOps.cpp) gives for
// such a value: how many of the `length` bytes at `bytes` equal it;
// tests/strings_test.cpp holds the two together on every build. The words
// that hold no byte below 32 are passed over four bytes a step, which on a
// 386 beats the string scan's 8 clocks a byte (bench/TRICKS.md: C32).
#pragma once

#include <cstdint>

#include "services/cpu/Cpu.h"

namespace subjsort {

// Out of line: one call counts a whole block, and one copy of it is enough.
SUBJSORT_OUT_OF_LINE inline std::uint32_t CountByteBelow32ByWords(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t value) {
    // The words are read where they lie (bench/HISTORY.md: N21); the fewer
    // than 4 bytes at the end a byte at a time.
    std::uint32_t count = cpu::CountBelow32InWords(bytes, length / 4, value);
    for (std::uint32_t at = length & ~3u; at < length; ++at) count += bytes[at] == value ? 1u : 0u;
    return count;
}

}  // namespace subjsort
