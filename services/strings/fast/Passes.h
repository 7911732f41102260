// Passes.h - the ranking route's increment passes over the entries rank << 16 | line.
//
// Part of RankingSort, which must leave exactly the table of ExchangeSort
// (SortStringArray.cpp): the cases of SortBothWaysTest (tests/sort_test.cpp)
// hold the two together.
#pragma once

#include <cstdint>

namespace subjsort::ranking {

// The arrays of the counting pass.
struct PassArrays {
    std::uint32_t* at;        // at[p]: rank << 16 | line, for the line at position p
    std::uint32_t* list;      // a pass's positions by rank: chain << 16 | line
    std::uint16_t* offsets;   // offsets[r]: where the next position of rank r is listed
    std::uint16_t* next;      // next[c]: the next free position of chain c (n / 2 entries)
    const std::uint16_t* ranks;   // the ranks that occur, in increasing order
    std::int32_t rankCount;
};

// Every increment pass n/2, n/4, ..., 1 over the `n` entries at a.at, each
// chain of a pass left stably sorted by rank, as the insertions by
// exchanges of the exact sort leave it. Short chains go through a network
// of exchanges; otherwise the exchanges themselves while few entries stand
// out of order, and past that the counting pass, whose cost does not
// depend on the order.
void RunPasses(const PassArrays& a, std::int32_t n);

}  // namespace subjsort::ranking
