// RankingLayout.h - the one block of memory the ranking route takes: its parts, and what each holds phase by phase.
//
// Part of RankingSort, which must leave exactly the table of ExchangeSort
// (SortStringArray.cpp): the cases of SortBothWaysTest (tests/sort_test.cpp)
// hold the two together.
//
// For n lines the block holds, in this order:
//   items    n items of 8 bytes
//   other    n items of 8 bytes
//   counts   256 counts of 2 bytes for each of the six key bytes
//   next     n / 2 places of 2 bytes, touched only by the counting pass
// and the first two parts serve in turn:
//   1. the items are made in `items` and distributed between it and
//      `other`, with `counts`;
//   2. runs of items of the same six key bytes are settled with `other`
//      as the spare: the run's second array and its keys;
//   3. with no two keys equal, the table of n references in `other`;
//      otherwise `other` holds the zero entries (n / 2 of 4 bytes), the
//      entries (n of 4) and the counting pass's offsets (n of 2), and
//      `items` the counting pass's list (n of 4) at its start and the ranks
//      that occur (at most n of 2) at its top; after the passes the table
//      of n references at the start of `items`, below the ranks.
#pragma once

#include <cstdint>

#include "services/strings/fast/KeyItems.h"

namespace subjsort::ranking {

// The parts of phase 3 fit where they are put: a line's share of them is
// no more than its item's 8 bytes.
static_assert(4 / 2 + 4 + 2 <= sizeof(KeyItem), "zero entries, entries and offsets fit in `other`");
static_assert(4 + 2 <= sizeof(KeyItem), "the list and the ranks fit in `items`");

struct RankingLayout {
    std::uint32_t count;     // lines
    std::uint32_t chains;    // the most chains a pass has: n / 2
    KeyItem* items;
    KeyItem* other;
    std::uint16_t* counts;
    std::uint16_t* next;

    // The block's size for `n` lines.
    static std::uint32_t Bytes(std::uint32_t n) {
        return 2u * ItemBytes(n) + kCountsBytes + n / 2u * static_cast<std::uint32_t>(sizeof(std::uint16_t));
    }
    // The part of it that every sort touches: all but `next`.
    static std::uint32_t UsualBytes(std::uint32_t n) { return 2u * ItemBytes(n) + kCountsBytes; }
    // The bytes of one part of n items.
    static std::uint32_t ItemBytes(std::uint32_t n) { return n * static_cast<std::uint32_t>(sizeof(KeyItem)); }

    RankingLayout(void* block, std::uint32_t n)
        : count(n),
          chains(n / 2u),
          items(static_cast<KeyItem*>(block)),
          other(items + n),
          counts(reinterpret_cast<std::uint16_t*>(other + n)),
          next(counts + kCountsBytes / sizeof(std::uint16_t)) {}

    // Phase 3, no two keys equal.
    std::uint16_t* TableInOther() const { return reinterpret_cast<std::uint16_t*>(other); }

    // Phase 3, in `other`: the zero entries, then the entries, then the offsets.
    std::uint32_t* ZeroEntries() const { return reinterpret_cast<std::uint32_t*>(other); }
    std::uint32_t* Entries() const { return ZeroEntries() + chains; }
    std::uint16_t* Offsets() const { return reinterpret_cast<std::uint16_t*>(Entries() + count); }
    // Phase 3, in `items`: the list at its start, the ranks below its top
    // (they are found from the last item down, so that while item p is read
    // those of the items behind it take at most 2 (n - 1 - p) bytes, all
    // above it), then the table.
    std::uint32_t* List() const { return reinterpret_cast<std::uint32_t*>(items); }
    std::uint16_t* RanksTop() const { return reinterpret_cast<std::uint16_t*>(items + count); }
    std::uint16_t* TableInItems() const { return reinterpret_cast<std::uint16_t*>(items); }
};

}  // namespace subjsort::ranking
