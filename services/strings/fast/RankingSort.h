// RankingSort.h - the ranking route of the Shell sort: the same table as the exchanges, when free memory can spare 16 bytes a line.
//
// RankingSort must leave exactly the table of ExchangeSort
// (SortStringArray.cpp): the cases of SortBothWaysTest (tests/sort_test.cpp)
// hold the two together.
//
// When free memory can spare 16 bytes a line, the keys are put in order
// once, mostly by distributing them a byte at a time, and ranked (equal
// keys, equal rank). With no two keys equal only one table is in key order,
// so the ranking itself is the result and the passes are skipped. Otherwise
// the passes run on the ranks: short chains through a fixed network of
// exchanges, chains with few elements out of order by the exchanges
// themselves, and the others by a stable counting sort of all positions by
// rank, dealt out to the chains.
#pragma once

#include <cstdint>

#include "services/strings/SortStringArray.h"
#include "services/strings/StringSpace.h"

namespace subjsort::ranking {

// Sorts the `n` (at least 2) references at `elements` as ExchangeSort does
// under the same key columns and direction (checked by the caller). False,
// nothing changed and nothing taken, when free memory cannot spare what it
// needs.
bool RankingSort(StringRef* elements, std::int32_t n, std::int16_t firstColumn, std::int16_t lastColumn,
                 SortDirection direction);

}  // namespace subjsort::ranking
