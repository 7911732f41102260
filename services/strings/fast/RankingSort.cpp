// RankingSort.cpp - the ranking route of the Shell sort: the keys put in order once and ranked, the passes run on the ranks.
//
// RankingSort must leave exactly the table of ExchangeSort
// (SortStringArray.cpp): the cases of SortBothWaysTest (tests/sort_test.cpp)
// hold the two together. The map of the route: KeyItems.h (a line's key
// as one number), Distribute (the items in order), Ties (runs of the same
// six key bytes settled through the keys), Passes (the increment passes on
// the ranks), RankingLayout.h (the one block of memory they share).
#include "services/strings/fast/RankingSort.h"

#include <cstring>

#include "services/Host.h"
#include "services/strings/fast/Distribute.h"
#include "services/strings/fast/KeyItems.h"
#include "services/strings/fast/Passes.h"
#include "services/strings/fast/RankingLayout.h"
#include "services/strings/fast/Ties.h"

namespace subjsort::ranking {

namespace {

// How many bytes two keys agree in from the start, at most `most`.
std::uint32_t Agreeing(const KeySpan& a, const KeySpan& b, std::uint32_t most) {
    std::uint32_t agree = 0;
    while (agree < most && agree < a.length && agree < b.length && a.bytes[agree] == b.bytes[agree]) ++agree;
    return agree;
}

// Moves the six key bytes of items[0..n) back from `from` to `to`: their
// keys all begin with `shared`, at least `from` bytes of it, and the bytes
// in between come from it. Returns the bits in which any of them differ
// from items[0].
KeyItem SkipLess(KeyItem* items, std::int32_t n, const std::uint8_t* shared, std::uint32_t to,
                 std::uint32_t from, KeyItem flip) {
    const std::uint32_t moved = from - to;
    const std::uint32_t taken = moved < kItemKeyBytes ? moved : kItemKeyBytes;
    KeyItem head = 0;
    for (std::uint32_t k = 0; k < taken; ++k) head = head << 8 | shared[to + k];
    head <<= 8 * (8 - taken);
    KeyItem differ = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        KeyItem bytes = (items[k] ^ flip) & ~kLowBits;
        KeyItem after = moved < kItemKeyBytes ? bytes >> (8 * moved) & ~kLowBits : 0u;
        items[k] = ((head | after) ^ flip) | (items[k] & kLowBits);
        differ |= items[k] ^ items[0];
    }
    return differ;
}

}  // namespace

// Sorts by ranks when free memory spares the block of RankingLayout.h (16
// bytes a line, later reused for the passes, the counts, and the chain
// places of the counting pass, another byte a line touched only when it
// runs); false (nothing changed, nothing taken) when it cannot.
bool RankingSort(StringRef* elements, std::int32_t n, std::int16_t firstColumn,
                 std::int16_t lastColumn, SortDirection direction) {
    const std::uint32_t count = static_cast<std::uint32_t>(n);
    const std::uint32_t bytes = RankingLayout::Bytes(count);
    void* block = Host().TakeMemory(bytes);
    if (block == nullptr) return false;
    Host().PrepareMemory(block, RankingLayout::UsualBytes(count));
    const RankingLayout layout(block, count);
    KeyItem* const items = layout.items;

    const bool descending = direction == SortDirection::Descending;
    const KeyItem flip = descending ? ~kLowBits : 0u;
    const KeyColumns columns = ColumnsOf(firstColumn, lastColumn);
    // Keys often share a beginning, which the items then leave out: guessed
    // from the first, middle and last keys, cut short by any key that
    // differs sooner (after a few such cuts, to nothing, since each moves
    // all items made so far).
    const KeySpan model = KeyIn(elements[0], columns);
    std::uint32_t skipped = Agreeing(model, KeyIn(elements[n - 1], columns), model.length);
    skipped = Agreeing(model, KeyIn(elements[n / 2], columns), skipped);
    constexpr int kMostCuts = 8;
    int cuts = 0;
    KeyItem differ = 0;
    std::int32_t k = 0;
    for (; k < n && skipped > 0; ++k) {
        KeySpan key = KeyIn(elements[k], columns);
        if (key.length < skipped || std::memcmp(key.bytes, model.bytes, skipped) != 0) {
            const std::uint32_t agreeing = ++cuts < kMostCuts ? Agreeing(key, model, skipped) : 0u;
            differ = SkipLess(items, k, model.bytes, agreeing, skipped, flip);
            skipped = agreeing;
        }
        items[k] = (ItemWord(key.bytes, key.length, skipped) ^ flip) | static_cast<KeyItem>(k);
        differ |= items[k] ^ items[0];
    }
    for (; k < n; ++k) {
        KeySpan key = KeyIn(elements[k], columns);
        items[k] = (ItemWord(key.bytes, key.length, 0) ^ flip) | static_cast<KeyItem>(k);
        differ |= items[k] ^ items[0];
    }
    const Settling settling{flip, descending, layout.counts, nullptr, skipped};
    Distribute(items, layout.other, n, FirstDiffering(differ), layout.counts);
    bool equalKeys;
    if (!SettleTies(items, n, elements, columns, settling, layout.other, RankingLayout::ItemBytes(count), equalKeys)) {
        Host().GiveMemory(block, bytes);
        return false;
    }

    std::uint16_t* table;
    if (!equalKeys) {
        // No two keys equal: only one table is in key order.
        table = layout.TableInOther();
        for (std::int32_t p = 0; p < n; ++p) table[p] = elements[items[p] & kLineMask];
    } else {
        PassArrays a;
        std::uint32_t* zeros = layout.ZeroEntries();
        for (std::uint32_t c = 0; c < layout.chains; ++c) zeros[c] = 0;
        a.at = layout.Entries();
        a.offsets = layout.Offsets();
        a.next = layout.next;
        a.list = layout.List();
        std::uint32_t rank = 0;
        for (std::int32_t p = 0; p < n; ++p) {
            KeyItem item = items[p];
            if ((item & kSameKey) == 0) rank = static_cast<std::uint32_t>(p);
            a.at[item & kLineMask] = rank << 16 | static_cast<std::uint32_t>(item & kLineMask);
        }
        // The ranks that occur, from the last item down.
        std::uint16_t* const ranksEnd = layout.RanksTop();
        std::uint16_t* ranks = ranksEnd;
        for (std::int32_t p = n - 1; p >= 0; --p)
            if ((items[p] & kSameKey) == 0) *--ranks = static_cast<std::uint16_t>(p);
        a.ranks = ranks;
        a.rankCount = static_cast<std::int32_t>(ranksEnd - ranks);
        RunPasses(a, n);
        table = layout.TableInItems();
        for (std::int32_t p = 0; p < n; ++p) table[p] = elements[a.at[p] & 0xFFFFu];
    }
    std::memcpy(elements, table, count * sizeof *elements);
    Host().GiveMemory(block, bytes);
    return true;
}

}  // namespace subjsort::ranking
