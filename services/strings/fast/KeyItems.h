// KeyItems.h - the ranking route's items: a line's key bytes as one 64-bit number, and its key found under the columns.
//
// Part of RankingSort, which must leave exactly the table of ExchangeSort
// (SortStringArray.cpp): the cases of SortBothWaysTest (tests/sort_test.cpp)
// hold the two together: an item must order lines as CompareSpans orders
// their keys, KeyIn must give what KeyOf gives.
//
// Every line becomes one 64-bit item: six bytes of its key as a big-endian
// number (the first six after any beginning all keys share; zero bytes past
// the key's end; complemented for a descending sort, so that the smaller
// item always goes first), then a flag and the line's subscript. The items
// are put in order by distributing them a byte at a time from the most
// significant. Items that agree in all six bytes are settled through the
// keys themselves, six more bytes at a time.
// Ranks are then the first position of each key's group in that order, and
// each increment pass works on entries rank << 16 | line.
#pragma once

#include <cstdint>

#include "services/Quirks.h"
#include "services/cpu/Cpu.h"
#include "services/strings/SortKeys.h"
#include "services/strings/StringSpace.h"

namespace subjsort::ranking {

using sort_keys::KeySpan;

using KeyItem = std::uint64_t;

constexpr KeyItem kLineMask = 0x7FFFu;   // a line's subscript (at most 32,766)
constexpr KeyItem kSameKey = 0x8000u;    // the key equals that of the item before
constexpr KeyItem kLowBits = 0xFFFFu;    // below the six key bytes
constexpr std::uint32_t kLowBits32 = 0xFFFFu;   // the same in an item's lower half
constexpr std::uint32_t kItemKeyBytes = 6;
constexpr int kLastByte = 5;
constexpr std::int32_t kFewItems = 48;   // fewer are sorted by insertion, not distributed
constexpr std::uint32_t kCountsBytes = kItemKeyBytes * 256 * sizeof(std::uint16_t);

// The key columns in force, worked out once for many keys: the key is the
// string's bytes after the first `skip`, at most `widest` of them.
struct KeyColumns {
    std::uint16_t skip;
    std::uint16_t widest;
};

// For columns that passed the parameter checks.
inline KeyColumns ColumnsOf(std::int16_t firstColumn, std::int16_t lastColumn) {
    if (firstColumn == 0 || lastColumn == 0) return KeyColumns{0, 0xFFFFu};
    return KeyColumns{static_cast<std::uint16_t>(firstColumn - 1),
                      static_cast<std::uint16_t>(lastColumn - firstColumn + 1)};
}

// KeyOf (SortKeys.h) under columns worked out before.
inline KeySpan KeyIn(StringRef reference, KeyColumns columns) {
    std::uint16_t length = StringLength(reference);
    if (length <= columns.skip) return KeySpan{nullptr, 0};
    std::uint16_t remaining = static_cast<std::uint16_t>(length - columns.skip);
    if (remaining > columns.widest) remaining = columns.widest;
    return KeySpan{StringBytes(reference) + columns.skip, remaining};
}

// ItemWord for a key that ends within eight bytes of `depth`.
SUBJSORT_OUT_OF_LINE inline KeyItem ItemWordNearEnd(const std::uint8_t* bytes, std::uint16_t length, std::uint32_t depth) {
    if (length <= depth) return 0;
    // Near the key's end: the last eight bytes, shifted up to begin at `depth`.
    if (length >= 8) return cpu::BigEndian64(bytes + length - 8) << (8 * (depth + 8 - length)) & ~kLowBits;
    KeyItem word = 0;
    for (std::uint32_t k = depth; k < depth + kItemKeyBytes; ++k) word = word << 8 | quirks::Opaque(k < length ? bytes[k] : 0u);
    return word << 16;
}

// The key's six bytes from `depth` on, as an item's upper bits (zero bytes
// past the key's end); no byte past the key is read. The usual case is
// inline, the key's end out of line (bench/TRICKS.md: C22).
inline KeyItem ItemWord(const std::uint8_t* bytes, std::uint16_t length, std::uint32_t depth) {
    if (length >= depth + 8) return cpu::BigEndian48(bytes + depth);
    return ItemWordNearEnd(bytes, length, depth);
}

// The first key byte (0 the most significant) in which items differ, given
// the bits in which any differ from one of them; kLastByte + 1 for none.
inline int FirstDiffering(KeyItem differ) {
    int byte = 0;
    while (byte <= kLastByte && ((differ >> (56 - 8 * byte)) & 0xFFu) == 0) ++byte;
    return byte;
}

}  // namespace subjsort::ranking
