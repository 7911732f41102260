// LineStop.h - the search for the end of a line in the read buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "services/strings/ByteScan.h"

namespace subjsort {

constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kEndOfData = 26;

// Whether this compiler gives 16-byte vectors to search with.
#if defined(__GNUC__) && defined(__SSE2__)
constexpr bool kVectorSearch = true;
#else
constexpr bool kVectorSearch = false;
#endif

// The first CR or SUB byte in [from, end), or `end`. The bytes from `floor`
// (at or below `from`) to `end` may all be read. With `Vectors` (where the
// compiler has them) it looks at 16 bytes at a time, and at the last few as
// the final 16 bytes above the floor; otherwise at machine words, then bytes.
template <bool Vectors = kVectorSearch>
const std::uint8_t* FindLineStop(const std::uint8_t* from, const std::uint8_t* end,
                                 [[maybe_unused]] const std::uint8_t* floor) {
#if defined(__GNUC__) && defined(__SSE2__)
    if constexpr (Vectors) {
        // Each block is compared with both values at once; the hits come back
        // as a mask of 16 bits, the lowest set bit the first hit.
        typedef char Bytes16 __attribute__((vector_size(16)));
        const Bytes16 carriageReturns = Bytes16{} + static_cast<char>(kCarriageReturn);
        const Bytes16 endsOfData = Bytes16{} + static_cast<char>(kEndOfData);
        auto hitsAt = [&](const std::uint8_t* at) {
            Bytes16 bytes;
            std::memcpy(&bytes, at, sizeof bytes);
            Bytes16 hits = reinterpret_cast<Bytes16>((bytes == carriageReturns) | (bytes == endsOfData));
            return static_cast<unsigned>(__builtin_ia32_pmovmskb128(hits));
        };
        while (end - from >= 16) {
            unsigned hits = hitsAt(from);
            if (hits != 0) return from + __builtin_ctz(hits);
            from += 16;
        }
        if (from < end && end - floor >= 16) {
            const std::uint8_t* last = end - 16;
            unsigned hits = hitsAt(last) >> (from - last);   // none of the bytes below `from`
            return hits != 0 ? from + __builtin_ctz(hits) : end;
        }
    }
#endif
    if constexpr (kByteScan) return ScanForByte(from, ScanForByte(from, end, kCarriageReturn), kEndOfData);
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
