// Passes.cpp - the ranking route's increment passes: exchanges, a network of exchanges, and the counting pass.
//
// Part of RankingSort, which must leave exactly the table of ExchangeSort
// (SortStringArray.cpp): the cases of SortBothWaysTest (tests/sort_test.cpp)
// hold the two together.
#include "services/strings/fast/Passes.h"

#include "services/cpu/Cpu.h"

namespace subjsort::ranking {

namespace {

// One increment pass done by the exchanges themselves on the entries
// rank << 16 | line: each entry goes back along its chain past those of
// greater rank. The gap entries before at[0] are 0, below every other, so
// that no chain is walked past its start. False when the entries would move
// more than `budget` places in all (a step along the chain is `gap` places);
// the pass is then left part done, every chain still holding its equal ranks
// in their order, for the counting pass to finish.
bool ExchangePass(std::uint32_t* at, std::int32_t n, std::int32_t gap, std::uint32_t budget) {
    return cpu::ExchangeAlongChains(at + gap, at + n, gap, budget);
}

// Rows `x` and `y` (m entries each) of a pass's chains, `x` the earlier:
// where the entry in `x` is of greater rank, the two change places.
void ExchangeRows(std::uint32_t* x, std::uint32_t* y, std::int32_t m) {
    for (std::int32_t c = 0; c < m; ++c) {
        const std::uint32_t a = x[c], b = y[c];
        const bool change = a > (b | 0xFFFFu);
        x[c] = change ? b : a;
        y[c] = change ? a : b;
    }
}

constexpr std::uint32_t kNetworkChain = 16;   // chains this short are sorted by a network

// One increment pass over chains of at most kNetworkChain entries, by a
// fixed network of exchanges between neighbours in a chain: that of the
// bubble sort, which never exchanges equal ranks and so leaves the same
// chains as the insertions. Each exchange is made for many chains at once,
// a block of chains at a time.
void NetworkPass(std::uint32_t* at, std::int32_t n, std::int32_t gap) {
    std::int32_t rows = 0;
    for (std::int32_t start = 0; start < n; start += gap) ++rows;
    constexpr std::int32_t kBlock = 64;
    for (std::int32_t chain = 0; chain < gap; chain += kBlock) {
        const std::int32_t width = gap - chain < kBlock ? gap - chain : kBlock;
        for (std::int32_t reach = rows - 1; reach > 0; --reach) {
            for (std::int32_t row = 1; row <= reach; ++row) {
                const std::int32_t begin = row * gap + chain;
                std::int32_t m = n - begin;
                if (m > width) m = width;
                if (m > 0) ExchangeRows(at + begin - gap, at + begin, m);
            }
        }
    }
}

// How many entries of a pass's chains stand behind one of greater rank.
// Entries are below 2^31, so they compare as signed (which vectorizes).
std::uint32_t OutOfOrder(const std::uint32_t* at, std::int32_t n, std::int32_t gap) {
    std::int32_t behind = 0;
    for (std::int32_t i = gap; i < n; ++i)
        behind += static_cast<std::int32_t>(at[i - gap]) > static_cast<std::int32_t>(at[i] | 0xFFFFu) ? 1 : 0;
    return static_cast<std::uint32_t>(behind);
}

// With vectors a pass goes to the counting pass when at least one entry in
// this many stands behind one of greater rank. Without them the exchanges of
// the processor's own loop are the cheaper at any share, and only the budget
// sends a pass on to the counting pass (bench/TRICKS.md: C25).
constexpr std::uint32_t kCountingShare = 5;

// One increment pass, every chain stably sorted by rank, in two scans. The
// first lists all positions by rank, in position order within a rank (the
// rank of a line is the number of lines whose keys go before its key, so that
// is where its rank's list begins); the second deals them out in that order,
// each to the next free place of its chain. Only the ranks that occur are
// visited, so that few groups of equal keys cost few steps
// (bench/TRICKS.md: C17).
void CountingPass(const PassArrays& a, std::int32_t n, std::int32_t gap) {
    for (std::int32_t q = 0; q < a.rankCount; ++q) a.offsets[a.ranks[q]] = a.ranks[q];
    // Position by position, a row of `gap` positions (one of each chain) at a time.
    for (std::int32_t start = 0; start < n; start += gap) {
        const std::uint32_t* row = a.at + start;
        const std::int32_t width = n - start < gap ? n - start : gap;
        for (std::int32_t chain = 0; chain < width; ++chain) {
            std::uint32_t entry = row[chain];
            a.list[a.offsets[entry >> 16]++] = static_cast<std::uint32_t>(chain) << 16 | (entry & 0xFFFFu);
        }
    }
    // Each rank's list now ends where the next rank's begins.
    for (std::int32_t c = 0; c < gap; ++c) a.next[c] = static_cast<std::uint16_t>(c);
    for (std::int32_t q = 0; q < a.rankCount; ++q) {
        const std::uint32_t rank = a.ranks[q];
        const std::uint32_t high = rank << 16;
        const std::int32_t end = a.offsets[rank];
        for (std::int32_t k = static_cast<std::int32_t>(rank); k < end; ++k) {
            std::uint32_t entry = a.list[k];
            std::uint16_t& place = a.next[entry >> 16];
            a.at[place] = high | (entry & 0xFFFFu);
            place = static_cast<std::uint16_t>(place + gap);
        }
    }
}

}  // namespace

void RunPasses(const PassArrays& a, std::int32_t n) {
    const auto count = static_cast<std::uint32_t>(n);
    // Exchanges cost little while few entries stand out of order and move a
    // few steps each, and the counting pass is cheaper past that: with
    // vectors past a share of entries out of order, without them past the
    // exchanges' budget.
    for (std::int32_t gap = n >> 1; gap > 0; gap >>= 1) {
        const auto width = static_cast<std::uint32_t>(gap);
        if (width * kNetworkChain >= count) {
            // The network pays where its exchanges are made for many chains
            // at once; a chain at a time, the insertions of the exchanges
            // themselves cost less (bench/TRICKS.md: C16). A pass of more
            // moves than the budget can count is finished by the counting
            // pass.
            if (cpu::kVectors16) NetworkPass(a.at, n, gap);
            else if (!ExchangePass(a.at, n, gap, 0xFFFFFFFFu)) CountingPass(a, n, gap);
        } else if ((cpu::kVectors16 && kCountingShare * OutOfOrder(a.at, n, gap) >= count) ||
                   !ExchangePass(a.at, n, gap, 4u * count * width)) {
            CountingPass(a, n, gap);
        }
    }
}

}  // namespace subjsort::ranking
