// CountByteBelow32.h - the count of a byte value below 32 four bytes a step, for processors without vectors.
//
// It must give what CountByte (services/strings/StringOps.cpp) gives for
// such a value: how many of the `length` bytes at `bytes` equal it;
// tests/strings_test.cpp holds the two together on every build. The words
// that hold no byte below 32 are passed over four bytes a step, which on a
// 386 beats the string scan's 8 clocks a byte (bench/TRICKS.md: C32).
#pragma once

#include <cstdint>
#include <cstring>

#include "services/cpu/Cpu.h"

namespace subjsort {

// How many of the 4 bytes at `at` equal `value`: a byte equals it where the
// same byte of (word ^ value in every byte) is 0, the only bytes whose top
// bit stays clear below; their top bits are then added up by shifts.
inline std::uint32_t MatchesInWord(const std::uint8_t* at, std::uint8_t value) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    const std::uint32_t differ = word ^ (value * 0x01010101u);
    std::uint32_t zero = ~(((differ & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | differ) & 0x80808080u;
    zero >>= 7;                     // 1 in each byte that matched
    zero += zero >> 16;
    return (zero + (zero >> 8)) & 0xFFu;
}

// Out of line: one call counts a whole block, and one copy of it is enough.
SUBJSORT_OUT_OF_LINE inline std::uint32_t CountByteBelow32ByWords(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t value) {
    const std::uint8_t* from = bytes;
    const std::uint8_t* const end = bytes + length;
    const std::uint8_t* const wordsEnd = bytes + (length & ~3u);
    std::uint32_t count = 0;
    for (;;) {
        // A word that holds a byte below 32 (or above 159) is counted at
        // once, the fewer than 4 bytes at the end a byte at a time. The words
        // are read where they lie (bench/HISTORY.md: N21).
        const std::uint8_t* const word =
            cpu::FirstWordBelow32OrAbove159(from, static_cast<std::uint32_t>(wordsEnd - from) / 4);
        if (word == wordsEnd) {
            for (from = word; from < end; ++from) count += *from == value ? 1u : 0u;
            return count;
        }
        count += MatchesInWord(word, value);
        from = word + 4;
    }
}

}  // namespace subjsort
