// SortStringArray.h - in-place sort of a range of a string array by key columns.
#pragma once

#include <cstdint>

#include "services/strings/StringArray.h"

namespace subjsort {

enum class SortDirection : std::uint8_t { Ascending, Descending };

// Compares the keys of two strings: the bytes from column `firstColumn`
// through `lastColumn` (columns from 1; a first or last column of 0 makes the
// whole string the key). Negative, zero or positive.
int CompareKeys(StringRef left, StringRef right, std::int16_t firstColumn, std::int16_t lastColumn);

// Shell's diminishing-increment sort with halving increments, each pass an
// insertion by exchanges, over `count` elements from subscript `first`
// (0: through the last element). Raises 5 or 9 at `location` for bad
// parameters; otherwise never fails and takes no memory it cannot do without.
void SortStringArray(StringArray& array, std::int16_t first, std::int16_t count,
                     std::int16_t firstColumn, std::int16_t lastColumn, SortDirection direction,
                     std::uint16_t location);

}  // namespace subjsort
