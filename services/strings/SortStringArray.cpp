// SortStringArray.cpp - Shell sort of a range of a string array by key columns.
//
// The sort is Shell's diminishing-increment sort with halving increments,
// each pass an insertion by exchanges that stops at the first pair in order.
// Such a pass never moves an element past an equal key, so it is a stable
// sort of every chain of positions i, i + gap, i + 2 gap, ...; any stable
// sort of every chain, pass by pass, leaves exactly the same table.
//
// When free memory can spare a compact copy of the keys and a few index
// arrays, the keys are put in order once, mostly by distributing them a byte
// at a time, and ranked (equal keys, equal rank); then each pass is two
// linear scans: a stable counting sort of all positions by rank, then a walk
// of that list that deals every element to the next free place of its chain.
// With no two keys equal only one table is in key order, so the ranking
// itself is the result and the passes are skipped. Without the memory the
// exchanges run in place, which takes none and so cannot fail.
#include "services/strings/SortStringArray.h"

#include <cstring>

#include "services/Host.h"
#include "sorter/ErrorTrap.h"

namespace subjsort {

namespace {

// The bytes of a string's key under the key columns in force.
struct KeySpan {
    const std::uint8_t* bytes;
    std::uint16_t length;
};

KeySpan KeyOf(StringRef reference, std::int16_t firstColumn, std::int16_t lastColumn) {
    std::uint16_t length = StringLength(reference);
    const std::uint8_t* bytes = length > 0 ? StringBytes(reference) : nullptr;
    if (firstColumn == 0 || lastColumn == 0) return KeySpan{bytes, length};
    std::int32_t skip = firstColumn - 1;
    std::int32_t widest = static_cast<std::int32_t>(lastColumn) - firstColumn + 1;
    std::int32_t remaining = static_cast<std::int32_t>(length) - skip;
    if (remaining <= 0 || widest <= 0) return KeySpan{bytes, 0};
    if (remaining > widest) remaining = widest;
    return KeySpan{bytes + skip, static_cast<std::uint16_t>(remaining)};
}

int CompareSpans(const KeySpan& left, const KeySpan& right) {
    std::uint16_t shorter = left.length < right.length ? left.length : right.length;
    if (shorter > 0) {
        int bytes = std::memcmp(left.bytes, right.bytes, shorter);
        if (bytes != 0) return bytes < 0 ? -1 : 1;
    }
    if (left.length == right.length) return 0;
    return left.length < right.length ? -1 : 1;
}

// The exact steps: for each increment n/2, n/4, ..., 1 and each i from 0 up,
// exchange backwards along the chain until the first pair in order.
void ExchangeSort(StringRef* elements, std::int32_t n, std::int16_t firstColumn,
                  std::int16_t lastColumn, SortDirection direction) {
    for (std::int32_t gap = n >> 1; gap > 0; gap >>= 1) {
        for (std::int32_t i = 0; i < n - gap; ++i) {
            for (std::int32_t j = i; j >= 0; j -= gap) {
                int order = CompareKeys(elements[j], elements[j + gap], firstColumn, lastColumn);
                bool inOrder = direction == SortDirection::Descending ? order >= 0 : order <= 0;
                if (inOrder) break;
                StringRef held = elements[j];
                elements[j] = elements[j + gap];
                elements[j + gap] = held;
            }
        }
    }
}

// --- The ranking way -----------------------------------------------------------

constexpr std::uint16_t kPackedBytes = 32;

// A key as four big-endian words of its first 32 bytes, padded with zero
// bytes, and its full length: words first, then length, is the key order.
struct KeyRecord {
    std::uint64_t words[4];
    std::uint16_t length;
    StringRef reference;
};

void PackKey(KeyRecord& record, StringRef reference, std::int16_t firstColumn,
             std::int16_t lastColumn) {
    KeySpan key = KeyOf(reference, firstColumn, lastColumn);
    std::uint8_t bytes[kPackedBytes];
    std::uint16_t packed = key.length < kPackedBytes ? key.length : kPackedBytes;
    std::memset(bytes, 0, sizeof bytes);
    if (packed == kPackedBytes)
        std::memcpy(bytes, key.bytes, kPackedBytes);
    else if (packed > 0)
        std::memcpy(bytes, key.bytes, packed);
    for (int w = 0; w < 4; ++w) {
        std::uint64_t word = 0;
        for (int b = 0; b < 8; ++b) word = word << 8 | bytes[8 * w + b];
        record.words[w] = word;
    }
    record.length = key.length;
    record.reference = reference;
}

// A line being ranked, with one word of its key beside it: complemented for
// a descending sort, so that the smaller word always goes first.
struct RankItem {
    std::uint64_t lead;
    std::uint16_t line;
};

// Key order from the records, for lines whose keys agree in the words before
// `fromWord`.
struct KeyOrder {
    const KeyRecord* records;   // one a line, in the order of the table before the sort
    std::int16_t firstColumn;
    std::int16_t lastColumn;
    bool descending;
    int fromWord;

    // CompareKeys of two lines.
    int Compare(std::uint16_t left, std::uint16_t right) const {
        const KeyRecord& a = records[left];
        const KeyRecord& b = records[right];
        for (int w = fromWord; w < 4; ++w) {
            if (a.words[w] != b.words[w]) return a.words[w] < b.words[w] ? -1 : 1;
        }
        // Keys longer than the packed bytes and agreeing in them: the rest decides.
        if (a.length > kPackedBytes && b.length > kPackedBytes)
            return CompareKeys(a.reference, b.reference, firstColumn, lastColumn);
        if (a.length == b.length) return 0;
        return a.length < b.length ? -1 : 1;
    }

    // True when `a` must stand before `b`.
    bool operator()(const RankItem& a, const RankItem& b) const {
        int order = Compare(a.line, b.line);
        return descending ? order > 0 : order < 0;
    }
};

// Merge sort of items[0..n) by `order`: runs of 8 by insertion, then
// bottom-up merges between `items` and `other`. Returns the one of the two
// that holds the result.
RankItem* MergeSort(RankItem* items, RankItem* other, std::int32_t n, const KeyOrder& order) {
    constexpr std::int32_t kRun = 8;
    for (std::int32_t low = 0; low < n; low += kRun) {
        std::int32_t high = low + kRun < n ? low + kRun : n;
        for (std::int32_t k = low + 1; k < high; ++k) {
            RankItem item = items[k];
            std::int32_t j = k;
            for (; j > low && order(item, items[j - 1]); --j) items[j] = items[j - 1];
            items[j] = item;
        }
    }
    for (std::int32_t width = kRun; width < n; width <<= 1) {
        for (std::int32_t low = 0; low < n; low += width << 1) {
            std::int32_t middle = low + width < n ? low + width : n;
            std::int32_t high = middle + width < n ? middle + width : n;
            std::int32_t left = low, right = middle, out = low;
            if (middle < high && order(items[middle], items[middle - 1])) {
                while (left < middle && right < high)
                    other[out++] = order(items[right], items[left]) ? items[right++] : items[left++];
            }
            // The rest of either half; all of both when they were in order already.
            while (left < middle) other[out++] = items[left++];
            while (right < high) other[out++] = items[right++];
        }
        RankItem* swapped = items;
        items = other;
        other = swapped;
    }
    return items;
}

constexpr std::uint32_t kWordCounts = 8 * 256;   // a count for each value of each byte of a word
constexpr std::int32_t kFewItems = 128;          // fewer are merge sorted, not distributed

// Sorts items[0..n), whose keys agree in the words before `word`, into key
// order, leaving them in `items`. Many items are distributed by that word a
// byte at a time from the lowest (stable, skipping bytes in which all agree),
// then each run that agrees in it is sorted by the next word; few items, and
// keys that agree in all four words, are merge sorted. `counts` has room for
// kWordCounts.
void SortKeys(RankItem* items, RankItem* other, std::int32_t n, int word, KeyOrder order,
              std::uint16_t* counts) {
    const std::size_t all = static_cast<std::size_t>(n) * sizeof *items;
    if (n < kFewItems || word == 4) {
        order.fromWord = word;
        if (MergeSort(items, other, n, order) != items) std::memcpy(items, other, all);
        return;
    }
    std::memset(counts, 0, kWordCounts * sizeof *counts);
    for (std::int32_t k = 0; k < n; ++k) {
        std::uint64_t lead = order.records[items[k].line].words[word];
        if (order.descending) lead = ~lead;
        items[k].lead = lead;
        for (std::uint32_t b = 0; b < 8; ++b, lead >>= 8) ++counts[256 * b + (lead & 0xFFu)];
    }
    RankItem* from = items;
    RankItem* to = other;
    for (int b = 0; b < 8; ++b) {
        // The counts become where each byte value's items begin.
        std::uint16_t* start = counts + 256 * b;
        std::uint16_t sum = 0;
        bool agree = false;
        for (int value = 0; value < 256; ++value) {
            std::uint16_t here = start[value];
            agree = agree || here == n;
            start[value] = sum;
            sum = static_cast<std::uint16_t>(sum + here);
        }
        if (agree) continue;
        const int shift = 8 * b;
        for (std::int32_t k = 0; k < n; ++k) to[start[(from[k].lead >> shift) & 0xFFu]++] = from[k];
        RankItem* swapped = from;
        from = to;
        to = swapped;
    }
    if (from != items) std::memcpy(items, from, all);
    for (std::int32_t low = 0, high; low < n; low = high) {
        for (high = low + 1; high < n && items[high].lead == items[low].lead;) ++high;
        if (high - low > 1) SortKeys(items + low, other + low, high - low, word + 1, order, counts);
    }
}

// The arrays of the increment passes.
struct PassArrays {
    std::uint32_t* at;        // at[p]: rank << 16 | line, for the line at position p
    std::uint64_t* list;      // a pass's positions by rank: chain << 32 | at[p]
    std::uint16_t* starts;    // starts[r]: how many lines rank before r (r = 0 first)
    std::uint16_t* offsets;   // a pass's copy of starts, advanced as positions are listed
    std::uint16_t* next;      // next[c]: the next free position of chain c (n / 2 + 1 entries)
};

// One increment pass: every chain stably sorted by rank, in two scans. The
// first lists all positions by rank, in position order within a rank; the
// second deals them out in that order, each to the next free place of its
// chain.
void RankPass(const PassArrays& a, std::int32_t n, std::int32_t ranks, std::int32_t gap) {
    std::memcpy(a.offsets, a.starts, static_cast<std::size_t>(ranks) * sizeof *a.offsets);
    std::uint64_t chain = 0;
    for (std::int32_t p = 0; p < n; ++p) {
        std::uint32_t entry = a.at[p];
        a.list[a.offsets[entry >> 16]++] = chain << 32 | entry;
        if (++chain == static_cast<std::uint64_t>(gap)) chain = 0;
    }
    for (std::int32_t c = 0; c < gap; ++c) a.next[c] = static_cast<std::uint16_t>(c);
    for (std::int32_t k = 0; k < n; ++k) {
        std::uint64_t entry = a.list[k];
        std::uint16_t& place = a.next[static_cast<std::uint32_t>(entry >> 32)];
        a.at[place] = static_cast<std::uint32_t>(entry);
        place = static_cast<std::uint16_t>(place + gap);
    }
}

// Sorts by ranks when free memory spares the key records and the arrays;
// false (nothing changed, nothing taken) when it cannot.
bool RankingSort(StringRef* elements, std::int32_t n, std::int16_t firstColumn,
                 std::int16_t lastColumn, SortDirection direction) {
    const std::uint32_t count = static_cast<std::uint32_t>(n);
    // About 89 bytes a line and 4 KB of counts: at most some 2.9 MB.
    const std::uint32_t bytes =
        count * static_cast<std::uint32_t>(sizeof(KeyRecord) + 2 * sizeof(RankItem) + sizeof(std::uint64_t) +
                                           sizeof(std::uint32_t) + 2 * sizeof(std::uint16_t)) +
        (count / 2u + 1u + kWordCounts) * static_cast<std::uint32_t>(sizeof(std::uint16_t));
    void* block = Host().TakeMemory(bytes);
    if (block == nullptr) return false;
    KeyRecord* records = static_cast<KeyRecord*>(block);
    RankItem* items = reinterpret_cast<RankItem*>(records + count);
    RankItem* other = items + count;
    PassArrays a;
    a.list = reinterpret_cast<std::uint64_t*>(other + count);
    a.at = reinterpret_cast<std::uint32_t*>(a.list + count);
    a.starts = reinterpret_cast<std::uint16_t*>(a.at + count);
    a.offsets = a.starts + count;
    a.next = a.offsets + count;
    std::uint16_t* counts = a.next + count / 2u + 1u;

    // Rank the keys: sort the lines into key order, then number the distinct keys.
    for (std::int32_t k = 0; k < n; ++k) {
        PackKey(records[k], elements[k], firstColumn, lastColumn);
        items[k].line = static_cast<std::uint16_t>(k);
    }
    const KeyOrder order{records, firstColumn, lastColumn, direction == SortDirection::Descending, 0};
    SortKeys(items, other, n, 0, order, counts);
    std::int32_t ranks = 0;
    for (std::int32_t k = 0; k < n; ++k) {
        std::uint16_t line = items[k].line;
        if (k == 0 || order.Compare(items[k - 1].line, line) != 0) a.starts[ranks++] = static_cast<std::uint16_t>(k);
        a.at[line] = static_cast<std::uint32_t>(ranks - 1) << 16 | line;
    }

    // The new table is built in `offsets`, free once the passes are made.
    std::uint16_t* table = a.offsets;
    if (ranks == n) {
        // No two keys equal: only one table is in key order.
        for (std::int32_t p = 0; p < n; ++p) table[p] = elements[items[p].line];
    } else {
        for (std::int32_t gap = n >> 1; gap > 0; gap >>= 1) RankPass(a, n, ranks, gap);
        for (std::int32_t p = 0; p < n; ++p) table[p] = elements[a.at[p] & 0xFFFFu];
    }
    std::memcpy(elements, table, count * sizeof *elements);
    Host().GiveMemory(block, bytes);
    return true;
}

}  // namespace

int CompareKeys(StringRef left, StringRef right, std::int16_t firstColumn, std::int16_t lastColumn) {
    return CompareSpans(KeyOf(left, firstColumn, lastColumn), KeyOf(right, firstColumn, lastColumn));
}

void SortStringArray(StringArray& array, std::int16_t first, std::int16_t count,
                     std::int16_t firstColumn, std::int16_t lastColumn, SortDirection direction,
                     std::uint16_t location) {
    if (!array.created || array.elements == nullptr) RaiseError(5, location);
    if (count < 0) RaiseError(5, location);
    if (firstColumn < 0 || lastColumn < 0) RaiseError(5, location);
    if (static_cast<std::int32_t>(lastColumn) < static_cast<std::int32_t>(firstColumn) - 1)
        RaiseError(5, location);
    if (first < array.lower || first > array.upper) RaiseError(9, location);
    std::int32_t available = static_cast<std::int32_t>(array.upper) - first + 1;
    std::int32_t n = count == 0 ? available : count;
    if (n > available) RaiseError(5, location);
    if (n < 2) return;

    StringRef* elements = array.elements + (first - array.lower);
    if (!RankingSort(elements, n, firstColumn, lastColumn, direction))
        ExchangeSort(elements, n, firstColumn, lastColumn, direction);
}

}  // namespace subjsort
