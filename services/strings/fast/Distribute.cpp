// Distribute.cpp - the ranking route's distribution of items by their key bytes, and the insertion sort of few items.
//
// Part of RankingSort, which must leave exactly the table of ExchangeSort
// (SortStringArray.cpp): the cases of SortBothWaysTest (tests/sort_test.cpp)
// hold the two together.
#include "services/strings/fast/Distribute.h"

#include <cstring>

#include "services/cpu/Cpu.h"

namespace subjsort::ranking {

// An item already in order is neither moved nor stored
// (bench/TRICKS.md: C24).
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
// most significant), by their key bytes: each byte distributes the items into
// 256 runs, from one array into the other, bytes in which all agree are
// skipped, runs of many items are distributed by the next byte, and few items
// are sorted by insertion on the whole item (when no run is long, all runs by
// one insertion sort over all). Items of equal key bytes end up side by side
// in no particular order. `counts` has 256 counts for each byte. The result
// ends in `items` when `intoItems`, else in `other`: the items are copied
// across only where a run is done in the array it is not wanted in, not back
// after every distribution (bench/TRICKS.md: C21).
void Distribute(KeyItem* items, KeyItem* other, std::int32_t n, int byte, std::uint16_t* counts, bool intoItems) {
    for (;;) {
        if (byte > kLastByte || n < kFewItems) {
            if (byte <= kLastByte) InsertionSort(items, n);
            if (!intoItems) std::memcpy(other, items, static_cast<std::size_t>(n) * sizeof *items);
            return;
        }
        std::uint16_t* count = counts + 256 * byte;
        int shift = 56 - 8 * byte;
        std::memset(count, 0, 256 * sizeof *count);
        // The byte is read where it lies (bench/TRICKS.md: C15).
        for (std::int32_t k = 0; k < n; ++k) ++count[cpu::ByteOf64(items + k, byte)];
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
        // the highest that occur are visited (bench/TRICKS.md: C26).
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
        cpu::DealByByte(items, other, n, count, byte);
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

}  // namespace subjsort::ranking
