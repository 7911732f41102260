// SortPlaceholder.cpp - stands in for the array sort until it is built. Delete when replaced.
#include "services/strings/SortStringArray.h"

namespace subjsort {
int CompareKeys(StringRef, StringRef, std::int16_t, std::int16_t) { __builtin_trap(); }
void SortStringArray(StringArray&, std::int16_t, std::int16_t, std::int16_t, std::int16_t, SortDirection,
                     std::uint16_t) { __builtin_trap(); }
}  // namespace subjsort
