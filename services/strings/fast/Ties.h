// Ties.h - the ranking route's runs of items that agree in their six key bytes, settled through the keys themselves.
//
// Part of RankingSort, which must leave exactly the table of ExchangeSort
// (SortStringArray.cpp): the cases of SortBothWaysTest (tests/sort_test.cpp)
// hold the two together.
#pragma once

#include <cstdint>

#include "services/strings/fast/KeyItems.h"

namespace subjsort::ranking {

// The key of an item of a run being settled, found through the run's
// number for it in the item's low bits.
struct TieKey {
    const std::uint8_t* bytes;
    std::uint16_t length;
    std::uint16_t line;
};

// What settling a run needs to know.
struct Settling {
    KeyItem flip;             // the key bits set for a descending sort, else 0
    bool descending;
    std::uint16_t* counts;
    const TieKey* keys;
    std::uint32_t skipped;    // the bytes at the start that all keys share
};

// Puts each run of items[0..n) that agree in their six key bytes (those after
// the bytes all keys share) in key order and marks its items of equal keys;
// `equalKeys` tells whether any were marked. A run's keys are listed in
// `spare` (of `spareBytes`, which also serves to distribute the run) when it
// has room, else in memory taken for them. False when that memory cannot be
// had. Often a run's keys are all equal: such a run is found and marked as it
// lies in the scan for the widest run, before the memory is sought, and only
// the others are listed and settled (bench/TRICKS.md: C19).
bool SettleTies(KeyItem* items, std::int32_t n, const StringRef* elements, KeyColumns columns, Settling s,
                KeyItem* spare, std::uint32_t spareBytes, bool& equalKeys);

}  // namespace subjsort::ranking
