// StringArray.h - one-dimensional arrays of strings with 16-bit bounds.
#pragma once

#include <cstdint>

#include "services/runtime/RunTime.h"
#include "services/strings/StringSpace.h"

namespace subjsort {

struct StringArray {
    bool created = false;
    StringRef* elements = nullptr;   // element storage, from free memory
    std::int32_t count = 0;
    std::int16_t lower = 0;
    std::int16_t upper = 0;
    std::uint16_t elementSize = 2;
};

// Creates the array with every element empty: 9 at `location` when upper is
// below lower, 7 when free memory cannot supply 2 bytes an element (rounded
// up to 16-byte units).
void CreateStringArray(StringArray& array, std::int16_t lower, std::int16_t upper,
                       std::uint16_t location);

// The element at `index` narrowed to 16 bits; 9 at `location` when outside
// the bounds or when the array has not been created. Inline: the passes ask
// for an element of every line.
inline StringRef& ArrayElement(StringArray& array, std::int32_t index, std::uint16_t location) {
    auto subscript = static_cast<std::int16_t>(index);
    if (!array.created || subscript < array.lower || subscript > array.upper) RaiseError(error::kSubscriptRange, location);
    return array.elements[subscript - array.lower];
}

}  // namespace subjsort
