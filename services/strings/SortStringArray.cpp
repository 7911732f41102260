// SortStringArray.cpp - Shell sort of a range of a string array by key columns.
//
// The sort is Shell's diminishing-increment sort with halving increments,
// each pass an insertion by exchanges that stops at the first pair in order.
// Such a pass never moves an element past an equal key, so it is a stable
// sort of every chain of positions i, i + gap, i + 2 gap, ...; any stable
// sort of every chain, pass by pass, leaves exactly the same table.
//
// When free memory can spare 16 bytes a line, the keys are put in order
// once, mostly by distributing them a byte at a time, and ranked (equal
// keys, equal rank). With no two keys equal only one table is in key order,
// so the ranking itself is the result and the passes are skipped. Otherwise
// the passes run on the ranks: short chains through a fixed network of
// exchanges, chains with few elements out of order by the exchanges
// themselves, and the others by a stable counting sort of all positions by
// rank, dealt out to the chains. Without the memory the exchanges run in
// place, which takes none and so cannot fail.
#include "services/strings/SortStringArray.h"

#include <cstring>

#include "services/Host.h"
#include "services/Quirks.h"
#include "services/runtime/RunTime.h"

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

using KeyItem = std::uint64_t;

constexpr KeyItem kLineMask = 0x7FFFu;   // a line's subscript (at most 32,766)
constexpr KeyItem kSameKey = 0x8000u;    // the key equals that of the item before
constexpr KeyItem kLowBits = 0xFFFFu;    // below the six key bytes
constexpr std::uint32_t kItemKeyBytes = 6;
constexpr int kLastByte = 5;
constexpr std::int32_t kFewItems = 48;   // fewer are sorted by insertion, not distributed
constexpr std::uint32_t kCountsBytes = kItemKeyBytes * 256 * sizeof(std::uint16_t);


// ItemWord for a key that ends within eight bytes of `depth`.
SUBJSORT_OUT_OF_LINE KeyItem ItemWordNearEnd(const std::uint8_t* bytes, std::uint16_t length, std::uint32_t depth) {
    if (length <= depth) return 0;
    // Near the key's end: the last eight bytes, shifted up to begin at `depth`.
    if (length >= 8) return quirks::BigEndian64(bytes + length - 8) << (8 * (depth + 8 - length)) & ~kLowBits;
    KeyItem word = 0;
    for (std::uint32_t k = depth; k < depth + kItemKeyBytes; ++k) word = word << 8 | quirks::Opaque(k < length ? bytes[k] : 0u);
    return word << 16;
}

// The key's six bytes from `depth` on, as an item's upper bits (zero bytes
// past the key's end); no byte past the key is read. The usual case is
// inline, the key's end out of line (README, speed tricks of the core: "the
// usual item word inline").
inline KeyItem ItemWord(const std::uint8_t* bytes, std::uint16_t length, std::uint32_t depth) {
    if (length >= depth + 8) return quirks::BigEndian64(bytes + depth) & ~kLowBits;
    return ItemWordNearEnd(bytes, length, depth);
}

// The first key byte (0 the most significant) in which items differ, given
// the bits in which any differ from one of them; kLastByte + 1 for none.
int FirstDiffering(KeyItem differ) {
    int byte = 0;
    while (byte <= kLastByte && ((differ >> (56 - 8 * byte)) & 0xFFu) == 0) ++byte;
    return byte;
}

// An item already in order is neither moved nor stored (README, speed tricks
// of the core: "insertion only of items out of order").
void InsertionSort(KeyItem* items, std::int32_t n) {
    for (std::int32_t k = 1; k < n; ++k) {
        const KeyItem item = items[k];
        if (!(item < items[k - 1])) continue;
        std::int32_t j = k;
        do {
            items[j] = items[j - 1];
            --j;
        } while (j > 0 && item < items[j - 1]);
        items[j] = item;
    }
}

// Sorts items[0..n), which agree in the key bytes before `byte` (byte 0 the
// most significant), by their key bytes: each byte distributes the items
// into 256 runs, from one array into the other, bytes in which all agree
// are skipped, runs of many items are distributed by the next byte, and few
// items are sorted by insertion on the whole item (when no run is long, all
// runs by one insertion sort over all). Items of equal key bytes end up side
// by side in no particular order. `counts` has 256 counts for each byte.
// The result ends in `items` when `intoItems`, else in `other`: the items
// are copied across only where a run is done in the array it is not wanted
// in, not back after every distribution (README, speed tricks of the core:
// "the distribution's two arrays taken in turn").
void Distribute(KeyItem* items, KeyItem* other, std::int32_t n, int byte, std::uint16_t* counts,
                bool intoItems = true) {
    for (;;) {
        if (byte > kLastByte || n < kFewItems) {
            if (byte <= kLastByte) InsertionSort(items, n);
            if (!intoItems) std::memcpy(other, items, static_cast<std::size_t>(n) * sizeof *items);
            return;
        }
        std::uint16_t* count = counts + 256 * byte;
        int shift = 56 - 8 * byte;
        std::memset(count, 0, 256 * sizeof *count);
        // The byte is read where it lies (README, speed tricks of the core:
        // "the distributing byte of an item read where it lies").
        for (std::int32_t k = 0; k < n; ++k) ++count[quirks::ByteOf64(items + k, byte)];
        if (count[(items[0] >> shift) & 0xFFu] == n) {
            // All agree in this byte: go on at the next byte in which any differ.
            KeyItem differ = 0;
            for (std::int32_t k = 1; k < n; ++k) differ |= items[k] ^ items[0];
            do {
                ++byte;
                shift -= 8;
            } while (byte <= kLastByte && ((differ >> shift) & 0xFFu) == 0);
            continue;
        }
        // The counts become where each value's run begins, then, once the
        // items are dealt, where it ends; only the values from the lowest to
        // the highest that occur are visited (README, speed tricks of the
        // core: "the runs of the values that occur, lowest to highest").
        int lowest = 0, highest = 255;
        while (count[lowest] == 0) ++lowest;
        while (count[highest] == 0) --highest;
        std::uint16_t sum = 0;
        bool many = false;
        for (int value = lowest; value <= highest; ++value) {
            std::uint16_t here = count[value];
            many = many || here >= kFewItems;
            count[value] = sum;
            sum = static_cast<std::uint16_t>(sum + here);
        }
        quirks::DealByByte(items, other, n, count, byte);
        // The items now lie in `other`.
        if (byte == kLastByte || !many) {
            // All runs are short, and no item crosses from one run to another.
            if (byte < kLastByte) InsertionSort(other, n);
            if (intoItems) std::memcpy(items, other, static_cast<std::size_t>(n) * sizeof *items);
            return;
        }
        for (std::int32_t begin = 0, value = lowest; value <= highest; ++value) {
            std::int32_t end = count[value];
            if (end - begin >= kFewItems) {
                Distribute(other + begin, items + begin, end - begin, byte + 1, counts, !intoItems);
            } else {
                if (end - begin > 1) InsertionSort(other + begin, end - begin);
                if (intoItems && end > begin)
                    std::memcpy(items + begin, other + begin, static_cast<std::size_t>(end - begin) * sizeof *items);
            }
            begin = end;
        }
        return;
    }
}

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
                (first.length > depth && !quirks::SameBytes(key.bytes + depth, first.bytes + depth, first.length - depth)))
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

// The key columns in force, worked out once for many keys: the key is the
// string's bytes after the first `skip`, at most `widest` of them.
struct KeyColumns {
    std::uint16_t skip;
    std::uint16_t widest;
};

// For columns that passed the parameter checks.
KeyColumns ColumnsOf(std::int16_t firstColumn, std::int16_t lastColumn) {
    if (firstColumn == 0 || lastColumn == 0) return KeyColumns{0, 0xFFFFu};
    return KeyColumns{static_cast<std::uint16_t>(firstColumn - 1),
                      static_cast<std::uint16_t>(lastColumn - firstColumn + 1)};
}

// KeyOf under columns worked out before.
KeySpan KeyIn(StringRef reference, KeyColumns columns) {
    std::uint16_t length = StringLength(reference);
    if (length <= columns.skip) return KeySpan{nullptr, 0};
    std::uint16_t remaining = static_cast<std::uint16_t>(length - columns.skip);
    if (remaining > columns.widest) remaining = columns.widest;
    return KeySpan{StringBytes(reference) + columns.skip, remaining};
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
// as it is found; if so, each but the first is marked as it lies. Their
// keys agree in the bytes before `depth`. A key has the first key's length
// exactly when its string's length lies in the bounds worked out from it, so
// that a string's bytes are found only to be compared (README, speed tricks
// of the core: "a run of equal keys marked as it is found").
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
            if (length < shortest || length > longest || !quirks::SameBytes(StringBytes(reference) + from, expected, rest))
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

// Puts each run of items[0..n) that agree in their six key bytes (those
// after the bytes all keys share) in key order and marks its items of equal
// keys; `equalKeys` tells whether any were marked. A run's keys are listed
// in `spare` (of `spareBytes`, which also serves to distribute the run) when
// it has room, else in memory taken for them. False when that memory cannot
// be had.
// Often a run's keys are all equal: such a run is found and marked as it
// lies in the scan for the widest run, before the memory is sought, and only
// the others are listed and settled (README, speed tricks of the core: "a
// run of equal keys marked as it is found").
bool SettleTies(KeyItem* items, std::int32_t n, const StringRef* elements, KeyColumns columns, Settling s,
                KeyItem* spare, std::uint32_t spareBytes, bool& equalKeys) {
    equalKeys = false;
    const std::uint32_t depth = s.skipped + kItemKeyBytes;
    std::int32_t widest = 1;
    bool unsettled = false;
    for (std::int32_t k = 1; k < n; ++k) {
        // Most items differ from the one before in their first four bytes.
        if (static_cast<std::uint32_t>((items[k] ^ items[k - 1]) >> 32) != 0 ||
            ((items[k] ^ items[k - 1]) & ~kLowBits) != 0)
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

// One increment pass done by the exchanges themselves on the entries
// rank << 16 | line: each entry goes back along its chain past those of
// greater rank. The gap entries before at[0] are 0, below every other, so
// that no chain is walked past its start. False when the entries would move
// more than `budget` places in all (a step along the chain is `gap` places);
// the pass is then left part done, every chain still holding its equal ranks
// in their order, for the counting pass to finish.
bool ExchangePass(std::uint32_t* at, std::int32_t n, std::int32_t gap, std::uint32_t budget) {
    return quirks::ExchangeAlongChains(at + gap, at + n, gap, budget);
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
// this many stands behind one of greater rank. Without them the exchanges
// of the processor's own loop are the cheaper at any share, and only the
// budget sends a pass on to the counting pass (README, speed tricks of the
// core: "without vectors, the exchanges up to their budget").
constexpr std::uint32_t kCountingShare = 5;

// The arrays of the counting pass.
struct PassArrays {
    std::uint32_t* at;        // at[p]: rank << 16 | line, for the line at position p
    std::uint32_t* list;      // a pass's positions by rank: chain << 16 | line
    std::uint16_t* offsets;   // offsets[r]: where the next position of rank r is listed
    std::uint16_t* next;      // next[c]: the next free position of chain c (n / 2 entries)
    const std::uint16_t* ranks;   // the ranks that occur, in increasing order
    std::int32_t rankCount;
};

// One increment pass, every chain stably sorted by rank, in two scans. The
// first lists all positions by rank, in position order within a rank (the
// rank of a line is the number of lines whose keys go before its key, so
// that is where its rank's list begins); the second deals them out in that
// order, each to the next free place of its chain.
// Only the ranks that occur are visited, so that few groups of equal keys
// cost few steps (README, speed tricks of the core: "the counting pass by
// the ranks that occur").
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

// Sorts by ranks when free memory spares two item arrays (16 bytes a line,
// later reused for the passes), the counts and the chain places of the
// counting pass (another byte a line, touched only when it runs); false
// (nothing changed, nothing taken) when it cannot.
bool RankingSort(StringRef* elements, std::int32_t n, std::int16_t firstColumn,
                 std::int16_t lastColumn, SortDirection direction) {
    const std::uint32_t count = static_cast<std::uint32_t>(n);
    const std::uint32_t arrayBytes = count * static_cast<std::uint32_t>(sizeof(KeyItem));
    const std::uint32_t chains = count / 2u;   // the most chains a pass has
    const std::uint32_t bytes = 2u * arrayBytes + kCountsBytes + chains * static_cast<std::uint32_t>(sizeof(std::uint16_t));
    void* block = Host().TakeMemory(bytes);
    if (block == nullptr) return false;
    Host().PrepareMemory(block, 2u * arrayBytes + kCountsBytes);
    KeyItem* items = static_cast<KeyItem*>(block);
    KeyItem* other = items + count;
    std::uint16_t* counts = reinterpret_cast<std::uint16_t*>(other + count);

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
    const Settling settling{flip, descending, counts, nullptr, skipped};
    Distribute(items, other, n, FirstDiffering(differ), counts);
    bool equalKeys;
    if (!SettleTies(items, n, elements, columns, settling, other, arrayBytes, equalKeys)) {
        Host().GiveMemory(block, bytes);
        return false;
    }

    std::uint16_t* table;
    if (!equalKeys) {
        // No two keys equal: only one table is in key order.
        table = reinterpret_cast<std::uint16_t*>(other);
        for (std::int32_t p = 0; p < n; ++p) table[p] = elements[items[p] & kLineMask];
    } else {
        // `other` takes the entries, the zero entries before them and the
        // counting pass's offsets (2 + 4 + 2 bytes a line); `items` the
        // counting pass's list, then the table.
        PassArrays a;
        std::uint32_t* below = reinterpret_cast<std::uint32_t*>(other);
        for (std::uint32_t c = 0; c < chains; ++c) below[c] = 0;
        a.at = below + chains;
        a.offsets = reinterpret_cast<std::uint16_t*>(a.at + count);
        a.next = counts + kCountsBytes / sizeof *counts;
        a.list = reinterpret_cast<std::uint32_t*>(items);
        std::uint32_t rank = 0;
        for (std::int32_t p = 0; p < n; ++p) {
            KeyItem item = items[p];
            if ((item & kSameKey) == 0) rank = static_cast<std::uint32_t>(p);
            a.at[item & kLineMask] = rank << 16 | static_cast<std::uint32_t>(item & kLineMask);
        }
        // The ranks that occur, at the top of `items`, above the list: found
        // from the last item down, so that none is overwritten before it is
        // read.
        std::uint16_t* ranksEnd = reinterpret_cast<std::uint16_t*>(items + count);
        std::uint16_t* ranks = ranksEnd;
        for (std::int32_t p = n - 1; p >= 0; --p)
            if ((items[p] & kSameKey) == 0) *--ranks = static_cast<std::uint16_t>(p);
        a.ranks = ranks;
        a.rankCount = static_cast<std::int32_t>(ranksEnd - ranks);
        // Short chains go through the network. Otherwise exchanges cost
        // little while few entries stand out of order and move a few steps
        // each, and the counting pass, whose cost does not depend on the
        // order, is cheaper past that: with vectors past a share of entries
        // out of order, without them past the exchanges' budget.
        for (std::int32_t gap = n >> 1; gap > 0; gap >>= 1) {
            const auto width = static_cast<std::uint32_t>(gap);
            if (width * kNetworkChain >= count) {
                // The network pays where its exchanges are made for many
                // chains at once; a chain at a time, the insertions of the
                // exchanges themselves cost less (README, the DOS speed
                // steps). A pass of more moves than the budget can count is
                // finished by the counting pass.
                if (quirks::kVectors16) NetworkPass(a.at, n, gap);
                else if (!ExchangePass(a.at, n, gap, 0xFFFFFFFFu)) CountingPass(a, n, gap);
            } else if ((quirks::kVectors16 && kCountingShare * OutOfOrder(a.at, n, gap) >= count) ||
                       !ExchangePass(a.at, n, gap, 4u * count * width)) {
                CountingPass(a, n, gap);
            }
        }
        table = reinterpret_cast<std::uint16_t*>(items);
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
    if (!array.created || array.elements == nullptr) RaiseError(error::kIllegalCall, location);
    if (count < 0) RaiseError(error::kIllegalCall, location);
    if (firstColumn < 0 || lastColumn < 0) RaiseError(error::kIllegalCall, location);
    if (static_cast<std::int32_t>(lastColumn) < static_cast<std::int32_t>(firstColumn) - 1)
        RaiseError(error::kIllegalCall, location);
    if (first < array.lower || first > array.upper) RaiseError(error::kSubscriptRange, location);
    std::int32_t available = static_cast<std::int32_t>(array.upper) - first + 1;
    std::int32_t n = count == 0 ? available : count;
    if (n > available) RaiseError(error::kIllegalCall, location);
    if (n < 2) return;

    StringRef* elements = array.elements + (first - array.lower);
    if (!RankingSort(elements, n, firstColumn, lastColumn, direction))
        ExchangeSort(elements, n, firstColumn, lastColumn, direction);
}

}  // namespace subjsort
