// LineStopByWords.h - the line-end search four bytes a step, for processors without vectors.
//
// It must give what FindLineStop (services/files/LineStop.h) gives: the
// first CR or SUB byte in [from, end), or `end`; tests/line_stop_test.cpp
// holds the two together on every build. One pass over the bytes looks for
// both values, where the string scan looks for one value a pass
// (bench/TRICKS.md: C31).
#pragma once

#include <cstdint>

#include "services/cpu/Cpu.h"
#include "services/files/LineStop.h"

namespace subjsort {

inline bool IsLineStop(std::uint8_t byte) { return byte == kCarriageReturn || byte == kEndOfData; }

inline const std::uint8_t* FindLineStopByWords(const std::uint8_t* from, const std::uint8_t* end) {
    const std::uint8_t* word;
    for (;;) {
        // The words that hold no byte below 32 hold neither value; a word
        // that holds one (a line feed, a tab, a byte above 159) is looked at
        // a byte at a time, and so are the fewer than 4 bytes at the end.
        // The words are read where they lie: a byte at a time up to a 4-byte
        // boundary cost more than the reads across one (bench/HISTORY.md: N21).
        const std::uint32_t words = static_cast<std::uint32_t>(end - from) / 4;
        word = cpu::FirstWordBelow32OrAbove159(from, words);
        if (word == from + 4 * words) break;
        if (IsLineStop(word[0])) return word;
        if (IsLineStop(word[1])) return word + 1;
        if (IsLineStop(word[2])) return word + 2;
        if (IsLineStop(word[3])) return word + 3;
        from = word + 4;
    }
    while (word < end && !IsLineStop(*word)) ++word;
    return word;
}

}  // namespace subjsort
