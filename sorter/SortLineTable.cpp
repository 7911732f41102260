// SortLineTable.cpp - the line table sort: descending by the first 32 bytes.
#include "services/runtime/RunTime.h"
#include "services/strings/SortStringArray.h"
#include "services/strings/StringOps.h"
#include "sorter/Locations.h"
#include "sorter/Passes.h"
#include "sorter/Texts.h"
#include "sorter/Variables.h"

namespace subjsort {

namespace {
constexpr std::int16_t kFirstKeyColumn = 1;
constexpr std::int16_t kLastKeyColumn = 32;
}  // namespace

void SortLineTable() {
    // "A" is the only sort mode; the test compares length and bytes.
    bool sortModeA = CompareStrings(SortMode, TemporaryText(text::SortModeA, location::CopySortTest)) == 0;
    ReleaseTemporaries();
    if (sortModeA) {
        // Count 0: from the lower bound through the last element.
        SortStringArray(LineTable, LineTable.lower, 0, kFirstKeyColumn, kLastKeyColumn,
                        SortDirection::Descending, location::None);
    }
}

}  // namespace subjsort
