// SortKeys.h - the key of a string under the key columns, and the order of two keys: the sort's exact rule.
//
// Read by the exact sort (SortStringArray.cpp) and by the ranking route
// (fast/), which must order every pair of keys as CompareSpans does.
#pragma once

#include <cstdint>
#include <cstring>

#include "services/strings/StringSpace.h"

namespace subjsort::sort_keys {

// The bytes of a string's key under the key columns in force.
struct KeySpan {
    const std::uint8_t* bytes;
    std::uint16_t length;
};

inline KeySpan KeyOf(StringRef reference, std::int16_t firstColumn, std::int16_t lastColumn) {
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

inline int CompareSpans(const KeySpan& left, const KeySpan& right) {
    std::uint16_t shorter = left.length < right.length ? left.length : right.length;
    if (shorter > 0) {
        int bytes = std::memcmp(left.bytes, right.bytes, shorter);
        if (bytes != 0) return bytes < 0 ? -1 : 1;
    }
    if (left.length == right.length) return 0;
    return left.length < right.length ? -1 : 1;
}

}  // namespace subjsort::sort_keys
