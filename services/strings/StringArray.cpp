// StringArray.cpp - one-dimensional arrays of strings with 16-bit bounds.
#include "services/strings/StringArray.h"

#include <cstring>

#include "services/runtime/RunTime.h"

namespace subjsort {

namespace {
constexpr std::int32_t kStorageUnit = 16;
}

void CreateStringArray(StringArray& array, std::int16_t lower, std::int16_t upper, std::uint16_t location) {
    if (upper < lower) RaiseError(error::kSubscriptRange, location);
    // Counted in 32 bits, since bounds -32768 to 32767 give 65,536 elements, one more than 16 bits
    // hold.
    std::int32_t count = std::int32_t{upper} - lower + 1;
    // Rounds up to whole units: 9 elements need 18 bytes, (18 + 15) / 16 is 2, so 32 are taken.
    std::int32_t bytes = (count * 2 + kStorageUnit - 1) / kStorageUnit * kStorageUnit;
    void* storage = TakeFreeMemory(static_cast<std::uint32_t>(bytes));
    if (storage == nullptr) RaiseError(error::kOutOfMemory, location);
    std::memset(storage, 0, static_cast<std::uint32_t>(bytes));   // every element the empty string
    // The array is first written here, after both checks, so a failed creation leaves its fields
    // unchanged.
    array.elements = static_cast<StringRef*>(storage);
    array.count = count;
    array.lower = lower;
    array.upper = upper;
    array.elementSize = 2;
    array.created = true;
}

}  // namespace subjsort
