// LineStop.h - the search for the end of a line in the read buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "services/cpu/Cpu.h"

namespace subjsort {

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kEndOfData = 26;

// Whether the target gives 16-byte vectors to search with.
// (bench/TRICKS.md: C05.)
constexpr bool kVectorSearch = cpu::kVectors16;

// The first CR or SUB byte in [from, end), or `end`. The bytes from `floor`
// (at or below `from`) to `end` may all be read. With `Vectors` (where the
// compiler has them) it looks at 16 bytes at a time, and at the last few as
// the final 16 bytes above the floor; otherwise at machine words, then bytes.
template <bool Vectors = kVectorSearch>
const std::uint8_t* FindLineStop(const std::uint8_t* from, const std::uint8_t* end,
                                 [[maybe_unused]] const std::uint8_t* floor) {
    if constexpr (Vectors) {
        // Each block is compared with both values at once; the hits come back
        // as a mask of 16 bits, the lowest set bit the first hit.
        auto hitsAt = [](const std::uint8_t* at) { return cpu::MatchMask16(at, kCarriageReturn, kEndOfData); };
        while (end - from >= 16) {
            unsigned hits = hitsAt(from);
            if (hits != 0) return from + cpu::LowestSetBit(hits);
            from += 16;
        }
        if (from < end && end - floor >= 16) {
            const std::uint8_t* last = end - 16;
            unsigned hits = hitsAt(last) >> (from - last);   // none of the bytes below `from`
            return hits != 0 ? from + cpu::LowestSetBit(hits) : end;
        }
    }
    if constexpr (cpu::kStringScan)
        return cpu::ScanForByte(from, cpu::ScanForByte(from, end, kCarriageReturn), kEndOfData);
    // A word holds neither byte when no byte of it XOR 13 or XOR 26 is zero.
    using Word = std::size_t;
    constexpr Word kOnes = static_cast<Word>(~Word{0}) / 0xFF;   // 0x01 in every byte
    constexpr Word kHighs = kOnes * 0x80;
    auto hasZeroByte = [](Word value) { return (value - kOnes) & ~value & kHighs; };
    while (end - from >= static_cast<std::ptrdiff_t>(sizeof(Word))) {
        Word word;
        std::memcpy(&word, from, sizeof word);
        if (hasZeroByte(word ^ (kOnes * kCarriageReturn)) | hasZeroByte(word ^ (kOnes * kEndOfData))) break;
        from += sizeof word;
    }
    while (from < end && *from != kCarriageReturn && *from != kEndOfData) ++from;
    return from;
}

}  // namespace subjsort
