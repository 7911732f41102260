// SortStringArray.cpp - Shell sort of a range of a string array by key columns: the exact steps.
//
// The sort is Shell's diminishing-increment sort with halving increments,
// each pass an insertion by exchanges that stops at the first pair in order
// (ExchangeSort, below). Such a pass never moves an element past an equal
// key, so it is a stable sort of every chain of positions i, i + gap,
// i + 2 gap, ...; any stable sort of every chain, pass by pass, leaves
// exactly the same table. The ranking route (fast/RankingSort.h) does so
// when free memory can spare it; without the memory the exchanges run in
// place, which takes none and so cannot fail.
#include "services/strings/SortStringArray.h"

#include "services/runtime/RunTime.h"
#include "services/strings/SortKeys.h"
#include "services/strings/fast/RankingSort.h"

namespace subjsort {

namespace {

using sort_keys::CompareSpans;
using sort_keys::KeyOf;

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
    if (!ranking::RankingSort(elements, n, firstColumn, lastColumn, direction))
        ExchangeSort(elements, n, firstColumn, lastColumn, direction);
}

}  // namespace subjsort
