// LineStop.h - the search for the end of a line in the read buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace subjsort {

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kEndOfData = 26;

// Whether this compiler gives 16-byte vectors to search with.
#if defined(__GNUC__) && defined(__SSE2__)
constexpr bool kVectorSearch = true;
#else
constexpr bool kVectorSearch = false;
#endif

// The first CR or SUB byte in [from, end), or `end`. With `Vectors` (where
// the compiler has them) it looks at 16 bytes at a time, then at a machine
// word, then at single bytes; without, at machine words, then bytes.
template <bool Vectors = kVectorSearch>
const std::uint8_t* FindLineStop(const std::uint8_t* from, const std::uint8_t* end) {
#if defined(__GNUC__) && defined(__SSE2__)
    if constexpr (Vectors) {
        // Each block is compared with both values at once; the hits read
        // back as two words whose lowest set byte is the first hit (the
        // bytes are little-endian).
        typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
        const Bytes16 carriageReturns = Bytes16{} + kCarriageReturn;
        const Bytes16 endsOfData = Bytes16{} + kEndOfData;
        while (end - from >= 16) {
            Bytes16 bytes;
            std::memcpy(&bytes, from, sizeof bytes);
            auto hits = (bytes == carriageReturns) | (bytes == endsOfData);
            std::uint64_t halves[2];
            std::memcpy(halves, &hits, sizeof halves);
            if (halves[0] != 0) return from + __builtin_ctzll(halves[0]) / 8;
            if (halves[1] != 0) return from + 8 + __builtin_ctzll(halves[1]) / 8;
            from += 16;
        }
    }
#endif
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
