// SortStringArray.cpp - Shell sort of a range of a string array by key columns.
//
// The sort is Shell's diminishing-increment sort with halving increments,
// each pass an insertion by exchanges that stops at the first pair in order.
// Such a pass never moves an element past an equal key, so it is a stable
// sort of every chain of positions i, i + gap, i + 2 gap, ...; any stable
// sort of every chain, pass by pass, leaves exactly the same table. When free
// memory can spare a compact copy of the keys, each pass sorts its chains by
// merging: at most n log n comparisons a pass, and n where the previous pass
// left each chain as sorted runs interleaved. Otherwise the exchanges run in
// place, which takes no memory and so can never fail.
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

// --- The merging way ---------------------------------------------------------

constexpr std::uint16_t kPackedBytes = 32;

// A key as four big-endian words of its first 32 bytes, padded with zero
// bytes, and its full length: words first, then length, is the key order.
struct KeyRecord {
    std::uint64_t words[4];
    std::uint16_t length;
    StringRef reference;
};

struct MergeSort {
    KeyRecord* records;        // one a line, in the order of the table before the sort
    std::uint16_t* positions;  // positions[k]: the record now at position k
    std::uint16_t* chain;      // one chain being sorted
    std::uint16_t* scratch;    // the merge's other half
    std::uint16_t* places;     // for interleaved runs: each scratch entry's place in its chain
    std::int16_t firstColumn;
    std::int16_t lastColumn;
    bool descending;

    int CompareRecords(const KeyRecord& left, const KeyRecord& right) const {
        for (int w = 0; w < 4; ++w) {
            if (left.words[w] != right.words[w]) return left.words[w] < right.words[w] ? -1 : 1;
        }
        // Keys longer than the packed bytes and agreeing in them: the rest decides.
        if (left.length > kPackedBytes && right.length > kPackedBytes)
            return CompareKeys(left.reference, right.reference, firstColumn, lastColumn);
        if (left.length == right.length) return 0;
        return left.length < right.length ? -1 : 1;
    }

    // True when record `right` must stand before record `left`.
    bool GoesFirst(std::uint16_t right, std::uint16_t left) const {
        int order = CompareRecords(records[right], records[left]);
        return descending ? order > 0 : order < 0;
    }

    void InsertionSort(std::uint16_t* items, std::int32_t count) const {
        for (std::int32_t i = 1; i < count; ++i) {
            std::uint16_t item = items[i];
            std::int32_t j = i;
            while (j > 0 && GoesFirst(item, items[j - 1])) {
                items[j] = items[j - 1];
                --j;
            }
            items[j] = item;
        }
    }

    // Stable merge of from[low..middle) and from[middle..high) into to.
    void Merge(const std::uint16_t* from, std::uint16_t* to, std::int32_t low,
               std::int32_t middle, std::int32_t high) const {
        std::int32_t left = low, right = middle, out = low;
        if (middle < high && middle > low && !GoesFirst(from[middle], from[middle - 1])) {
            // Already in order: the halves join as they stand.
            std::memcpy(to + low, from + low, static_cast<std::size_t>(high - low) * sizeof *to);
            return;
        }
        while (left < middle && right < high) {
            if (GoesFirst(from[right], from[left]))
                to[out++] = from[right++];
            else
                to[out++] = from[left++];
        }
        while (left < middle) to[out++] = from[left++];
        while (right < high) to[out++] = from[right++];
    }

    // Stable sort of chain[0..count); returns where the result stands.
    std::uint16_t* SortChain(std::int32_t count) const {
        constexpr std::int32_t kRun = 8;
        for (std::int32_t low = 0; low < count; low += kRun)
            InsertionSort(chain + low, count - low < kRun ? count - low : kRun);
        std::uint16_t* from = chain;
        std::uint16_t* to = scratch;
        for (std::int32_t width = kRun; width < count; width <<= 1) {
            for (std::int32_t low = 0; low < count; low += width << 1) {
                std::int32_t middle = low + width < count ? low + width : count;
                std::int32_t high = middle + width < count ? middle + width : count;
                Merge(from, to, low, middle, high);
            }
            std::uint16_t* swapped = from;
            from = to;
            to = swapped;
        }
        return from;
    }

    // The previous pass sorted every chain of twice this gap (or of 3 when
    // this gap is 1), so each chain now is `ways` sorted runs interleaved:
    // the entries t = q, q + ways, q + 2 ways, ... form run q. One merge of
    // them, where equal keys go in the order of their places t, is the
    // stable sort of the chain.
    const std::uint16_t* MergeInterleaved(std::int32_t count, int ways) const {
        std::int32_t head[3], end[3];
        std::int32_t out = 0;
        for (int q = 0; q < ways; ++q) {
            head[q] = out;
            for (std::int32_t t = q; t < count; t += ways) {
                scratch[out] = chain[t];
                places[out++] = static_cast<std::uint16_t>(t);
            }
            end[q] = out;
        }
        for (out = 0; out < count; ++out) {
            int best = -1;
            for (int q = 0; q < ways; ++q) {
                if (head[q] == end[q]) continue;
                if (best < 0) {
                    best = q;
                    continue;
                }
                int order = CompareRecords(records[scratch[head[q]]], records[scratch[head[best]]]);
                if (descending) order = -order;
                if (order < 0 || (order == 0 && places[head[q]] < places[head[best]])) best = q;
            }
            chain[out] = scratch[head[best]++];
        }
        return chain;
    }

    void Run(std::int32_t n) const {
        std::int32_t previous = 0;
        for (std::int32_t gap = n >> 1; gap > 0; previous = gap, gap >>= 1) {
            int ways = previous == gap * 2 ? 2 : (gap == 1 && previous == 3) ? 3 : 0;
            for (std::int32_t start = 0; start < gap; ++start) {
                std::int32_t count = 0;
                for (std::int32_t k = start; k < n; k += gap) chain[count++] = positions[k];
                if (count < 2) continue;
                const std::uint16_t* sorted = ways != 0 ? MergeInterleaved(count, ways) : SortChain(count);
                count = 0;
                for (std::int32_t k = start; k < n; k += gap) positions[k] = sorted[count++];
            }
        }
    }
};

void PackKey(KeyRecord& record, StringRef reference, std::int16_t firstColumn,
             std::int16_t lastColumn) {
    KeySpan key = KeyOf(reference, firstColumn, lastColumn);
    std::uint16_t taken = 0;
    for (int w = 0; w < 4; ++w) {
        std::uint64_t word = 0;
        for (int b = 0; b < 8; ++b) {
            word <<= 8;
            if (taken < key.length) word |= key.bytes[taken++];
        }
        record.words[w] = word;
    }
    record.length = key.length;
    record.reference = reference;
}

// Sorts by merging when free memory spares the key records and the index
// arrays; false (nothing changed, nothing taken) when it cannot.
bool MergingSort(StringRef* elements, std::int32_t n, std::int16_t firstColumn,
                 std::int16_t lastColumn, SortDirection direction) {
    std::uint32_t count = static_cast<std::uint32_t>(n);
    std::uint32_t recordBytes = count * static_cast<std::uint32_t>(sizeof(KeyRecord));
    std::uint32_t indexBytes = 4u * count * static_cast<std::uint32_t>(sizeof(std::uint16_t));
    void* recordBlock = Host().TakeMemory(recordBytes);
    if (recordBlock == nullptr) return false;
    void* indexBlock = Host().TakeMemory(indexBytes);
    if (indexBlock == nullptr) {
        Host().GiveMemory(recordBlock, recordBytes);
        return false;
    }
    MergeSort sort;
    sort.records = static_cast<KeyRecord*>(recordBlock);
    sort.positions = static_cast<std::uint16_t*>(indexBlock);
    sort.chain = sort.positions + count;
    sort.scratch = sort.chain + count;
    sort.places = sort.scratch + count;
    sort.firstColumn = firstColumn;
    sort.lastColumn = lastColumn;
    sort.descending = direction == SortDirection::Descending;
    for (std::int32_t k = 0; k < n; ++k) {
        PackKey(sort.records[k], elements[k], firstColumn, lastColumn);
        sort.positions[k] = static_cast<std::uint16_t>(k);
    }
    sort.Run(n);
    for (std::int32_t k = 0; k < n; ++k) elements[k] = sort.records[sort.positions[k]].reference;
    Host().GiveMemory(indexBlock, indexBytes);
    Host().GiveMemory(recordBlock, recordBytes);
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
    if (!MergingSort(elements, n, firstColumn, lastColumn, direction))
        ExchangeSort(elements, n, firstColumn, lastColumn, direction);
}

}  // namespace subjsort
