// Distribute.h - the ranking route's items put in order by their key bytes, a byte at a time from the most significant.
//
// Part of RankingSort, which must leave exactly the table of ExchangeSort
// (SortStringArray.cpp): the cases of SortBothWaysTest (tests/sort_test.cpp)
// hold the two together.
#pragma once

#include <cstdint>

#include "services/strings/fast/KeyItems.h"

namespace subjsort::ranking {

// An item already in order is neither moved nor stored
// (bench/TRICKS.md: C24).
void InsertionSort(KeyItem* items, std::int32_t n);

// Sorts items[0..n), which agree in the key bytes before `byte` (byte 0 the
// most significant), by their key bytes: each byte distributes the items into
// 256 runs, from one array into the other, bytes in which all agree are
// skipped, runs of many items are distributed by the next byte, and few items
// are sorted by insertion on the whole item (when no run is long, all runs by
// one insertion sort over all). Items of equal key bytes end up side by side
// in no particular order. `counts` has 256 counts for each byte. The result
// ends in `items` when `intoItems`, else in `other`: the items are copied
// across only where a run is done in the array it is not wanted in, not back
// after every distribution (bench/TRICKS.md: C21).
void Distribute(KeyItem* items, KeyItem* other, std::int32_t n, int byte, std::uint16_t* counts,
                bool intoItems = true);

}  // namespace subjsort::ranking
