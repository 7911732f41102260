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

inline const std::uint8_t* FindLineStopByWords(const std::uint8_t* from, const std::uint8_t* end) {
    auto isStop = [](std::uint8_t byte) { return byte == kCarriageReturn || byte == kEndOfData; };
    // A byte at a time up to a 4-byte boundary: a 386 reads a word that
    // crosses one in two bus cycles.
    while (from < end && (reinterpret_cast<std::uintptr_t>(from) & 3) != 0) {
        if (isStop(*from)) return from;
        ++from;
    }
    for (;;) {
        // The words that hold no byte below 32 hold neither value; a word
        // that holds one (a line feed, a tab, a byte above 159) is looked at
        // a byte at a time, and so are the fewer than 4 bytes at the end.
        const std::uint32_t words = static_cast<std::uint32_t>(end - from) / 4;
        const std::uint8_t* const wordsEnd = from + 4 * words;
        from = cpu::FirstWordBelow32OrAbove159(from, words);
        const std::uint8_t* const last = from < wordsEnd ? from + 4 : end;
        for (; from < last; ++from)
            if (isStop(*from)) return from;
        if (from == end) return end;
    }
}

}  // namespace subjsort
