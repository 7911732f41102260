// Ties.cpp - the ranking route's ties: runs of items of the same six key bytes put in key order and their equal keys marked.
//
// Part of RankingSort, which must leave exactly the table of ExchangeSort
// (SortStringArray.cpp): the cases of SortBothWaysTest (tests/sort_test.cpp)
// hold the two together.
#include "services/strings/fast/Ties.h"

#include <cstring>

#include "services/Host.h"
#include "services/cpu/Cpu.h"
#include "services/strings/fast/Distribute.h"

namespace subjsort::ranking {

namespace {

const TieKey& KeyOfItem(KeyItem item, const Settling& s) { return s.keys[item & kLineMask]; }

// Key order of two keys that agree in the bytes before `depth`.
int CompareFrom(const TieKey& a, const TieKey& b, std::uint32_t depth) {
    std::uint16_t shorter = a.length < b.length ? a.length : b.length;
    if (shorter > depth) {
        int bytes = std::memcmp(a.bytes + depth, b.bytes + depth, shorter - depth);
        if (bytes != 0) return bytes < 0 ? -1 : 1;
    }
    if (a.length == b.length) return 0;
    return a.length < b.length ? -1 : 1;
}

// Past this many bytes after those all keys share, runs are settled by
// comparing keys.
constexpr std::uint32_t kDeepestWord = 6 * kItemKeyBytes;

// Merge sort of items[0..n) by key from `depth` on, in sort order: runs of 8
// by insertion, then bottom-up merges between `items` and `other`; the
// result ends in `items`. Then each item equal to the one before is marked.
void SettleByComparison(KeyItem* items, KeyItem* other, std::int32_t n, std::uint32_t depth, const Settling& s) {
    auto before = [depth, &s](KeyItem a, KeyItem b) {
        int order = CompareFrom(KeyOfItem(a, s), KeyOfItem(b, s), depth);
        return s.descending ? order > 0 : order < 0;
    };
    constexpr std::int32_t kRun = 8;
    for (std::int32_t low = 0; low < n; low += kRun) {
        std::int32_t high = low + kRun < n ? low + kRun : n;
        for (std::int32_t k = low + 1; k < high; ++k) {
            KeyItem item = items[k];
            std::int32_t j = k;
            for (; j > low && before(item, items[j - 1]); --j) items[j] = items[j - 1];
            items[j] = item;
        }
    }
    KeyItem* from = items;
    KeyItem* to = other;
    for (std::int32_t width = kRun; width < n; width <<= 1) {
        for (std::int32_t low = 0; low < n; low += width << 1) {
            std::int32_t middle = low + width < n ? low + width : n;
            std::int32_t high = middle + width < n ? middle + width : n;
            std::int32_t left = low, right = middle, out = low;
            while (left < middle && right < high) to[out++] = before(from[right], from[left]) ? from[right++] : from[left++];
            while (left < middle) to[out++] = from[left++];
            while (right < high) to[out++] = from[right++];
        }
        KeyItem* swapped = from;
        from = to;
        to = swapped;
    }
    if (from != items) std::memcpy(items, from, static_cast<std::size_t>(n) * sizeof *items);
    for (std::int32_t k = 1; k < n; ++k)
        if (CompareFrom(KeyOfItem(items[k - 1], s), KeyOfItem(items[k], s), depth) == 0) items[k] |= kSameKey;
}

// Puts items[0..n) of a run in key order and marks those whose key equals
// the one before. Their keys agree in the bytes before `depth`.
void SettleRun(KeyItem* items, KeyItem* other, std::int32_t n, std::uint32_t depth, const Settling& s) {
    for (;;) {
        // Often the keys are all equal: the rest of each against the first.
        const TieKey& first = KeyOfItem(items[0], s);
        std::int32_t equal = 1;
        for (; equal < n; ++equal) {
            const TieKey& key = KeyOfItem(items[equal], s);
            if (key.length != first.length ||
                (first.length > depth && !cpu::SameBytes(key.bytes + depth, first.bytes + depth, first.length - depth)))
                break;
        }
        if (equal == n) {
            for (std::int32_t k = 1; k < n; ++k) items[k] |= kSameKey;
            return;
        }
        if (depth > s.skipped + kDeepestWord) {
            SettleByComparison(items, other, n, depth, s);
            return;
        }
        KeyItem differ = 0;
        for (std::int32_t k = 0; k < n; ++k) {
            const TieKey& key = KeyOfItem(items[k], s);
            items[k] = (ItemWord(key.bytes, key.length, depth) ^ s.flip) | (items[k] & kLineMask);
            differ |= items[k] ^ items[0];
        }
        Distribute(items, other, n, FirstDiffering(differ), s.counts);
        const std::uint32_t deeper = depth + kItemKeyBytes;
        bool whole = false;
        for (std::int32_t low = 0, high; low < n; low = high) {
            std::uint16_t longest = KeyOfItem(items[low], s).length;
            for (high = low + 1; high < n && ((items[high] ^ items[low]) & ~kLowBits) == 0; ++high) {
                std::uint16_t length = KeyOfItem(items[high], s).length;
                if (length > longest) longest = length;
            }
            if (high - low < 2) continue;
            if (longest <= deeper) {
                // These keys all end within the six bytes and agree up to
                // there: they differ in length alone, the shorter key first.
                KeyItem* run = items + low;
                const std::int32_t m = high - low;
                for (std::int32_t k = 1; k < m; ++k) {
                    KeyItem item = run[k];
                    std::uint16_t length = KeyOfItem(item, s).length;
                    std::int32_t j = k;
                    for (; j > 0; --j) {
                        std::uint16_t above = KeyOfItem(run[j - 1], s).length;
                        if (s.descending ? length <= above : length >= above) break;
                        run[j] = run[j - 1];
                    }
                    run[j] = item;
                }
                for (std::int32_t k = 1; k < m; ++k)
                    if (KeyOfItem(run[k], s).length == KeyOfItem(run[k - 1], s).length) run[k] |= kSameKey;
            } else if (high - low == n) {
                whole = true;   // one run of them all: on with the next bytes, without recursion
            } else {
                SettleRun(items + low, other + low, high - low, deeper, s);
            }
        }
        if (!whole) return;
        depth = deeper;
    }
}

// The end of the run of items from items[low] on that agree with it in
// their six key bytes.
std::int32_t RunEnd(const KeyItem* items, std::int32_t low, std::int32_t n) {
    const KeyItem bits = items[low] & ~kLowBits;
    std::int32_t high = low + 1;
    while (high < n && (items[high] & ~kLowBits) == bits) ++high;
    return high;
}

// Whether the keys of run[0..m) are all equal, each compared with the first
// as it is found; if so, each but the first is marked as it lies. Their keys
// agree in the bytes before `depth`. A key has the first key's length exactly
// when its string's length lies in the bounds worked out from it, so that a
// string's bytes are found only to be compared (bench/TRICKS.md: C19).
bool MarkIfAllEqual(KeyItem* run, std::int32_t m, const StringRef* elements, KeyColumns columns,
                    std::uint32_t depth) {
    const KeySpan model = KeyIn(elements[run[0] & kLineMask], columns);
    std::uint32_t shortest = columns.skip + model.length;   // of a string of the same key length
    std::uint32_t longest = shortest;
    if (model.length == 0) shortest = 0;                    // the string ends before the key begins
    if (model.length == columns.widest) longest = 0xFFFFu;   // the key is cut short by its last column
    if (model.length > depth) {
        const std::uint8_t* const expected = model.bytes + depth;
        const std::uint32_t from = columns.skip + depth;
        const std::uint32_t rest = model.length - depth;
        for (std::int32_t k = 1; k < m; ++k) {
            const StringRef reference = elements[run[k] & kLineMask];
            const std::uint32_t length = StringLength(reference);
            if (length < shortest || length > longest || !cpu::SameBytes(StringBytes(reference) + from, expected, rest))
                return false;
        }
    } else {
        for (std::int32_t k = 1; k < m; ++k) {
            const std::uint32_t length = StringLength(elements[run[k] & kLineMask]);
            if (length < shortest || length > longest) return false;
        }
    }
    for (std::int32_t k = 1; k < m; ++k) run[k] |= kSameKey;
    return true;
}

}  // namespace

// Puts each run of items[0..n) that agree in their six key bytes (those after
// the bytes all keys share) in key order and marks its items of equal keys;
// `equalKeys` tells whether any were marked. A run's keys are listed in
// `spare` (of `spareBytes`, which also serves to distribute the run) when it
// has room, else in memory taken for them. False when that memory cannot be
// had. Often a run's keys are all equal: such a run is found and marked as it
// lies in the scan for the widest run, before the memory is sought, and only
// the others are listed and settled (bench/TRICKS.md: C19).
bool SettleTies(KeyItem* items, std::int32_t n, const StringRef* elements, KeyColumns columns, Settling s,
                KeyItem* spare, std::uint32_t spareBytes, bool& equalKeys) {
    equalKeys = false;
    const std::uint32_t depth = s.skipped + kItemKeyBytes;
    std::int32_t widest = 1;
    bool unsettled = false;
    for (std::int32_t k = 1; k < n; ++k) {
        // Most items differ from the one before in their six key bytes; the
        // two halves of the difference are tested at once (bench/TRICKS.md: C35).
        const KeyItem differ = items[k] ^ items[k - 1];
        if ((static_cast<std::uint32_t>(differ >> 32) | (static_cast<std::uint32_t>(differ) & ~kLowBits32)) != 0)
            continue;
        const std::int32_t low = k - 1;
        const std::int32_t high = RunEnd(items, low, n);
        const std::int32_t m = high - low;
        k = high;
        if (m > widest) widest = m;
        if (MarkIfAllEqual(items + low, m, elements, columns, depth))
            equalKeys = true;
        else
            unsettled = true;
    }
    if (widest < 2) return true;
    const auto most = static_cast<std::uint32_t>(widest);
    const std::uint32_t keyBytes = most * static_cast<std::uint32_t>(sizeof(TieKey));
    void* taken = nullptr;
    TieKey* keys;
    if (most * static_cast<std::uint32_t>(sizeof(KeyItem)) + keyBytes <= spareBytes) {
        keys = reinterpret_cast<TieKey*>(spare + most);
    } else {
        taken = Host().TakeMemory(keyBytes);
        if (taken == nullptr) return false;
        keys = static_cast<TieKey*>(taken);
    }
    s.keys = keys;
    for (std::int32_t low = 0, high; unsettled && low < n; low = high) {
        high = RunEnd(items, low, n);
        const std::int32_t m = high - low;
        KeyItem* run = items + low;
        if (m < 2 || (run[1] & kSameKey) != 0) continue;   // alone, or marked above
        const KeyItem upper = run[0] & ~kLowBits;
        // The keys lie anywhere in string space: first find them all.
        for (std::int32_t k = 0; k < m; ++k) {
            const auto line = static_cast<std::uint16_t>(run[k] & kLineMask);
            KeySpan key = KeyIn(elements[line], columns);
            keys[k] = TieKey{key.bytes, key.length, line};
            run[k] = upper | static_cast<KeyItem>(k);
        }
        SettleRun(run, spare, m, depth, s);
        for (std::int32_t k = 0; k < m; ++k) {
            equalKeys = equalKeys || (run[k] & kSameKey) != 0;
            run[k] = upper | (run[k] & kSameKey) | keys[run[k] & kLineMask].line;
        }
    }
    if (taken != nullptr) Host().GiveMemory(taken, keyBytes);
    return true;
}

}  // namespace subjsort::ranking
