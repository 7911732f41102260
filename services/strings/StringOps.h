// StringOps.h - operations on strings: joining, searching, counting, comparing.
#pragma once

#include <cstdint>

#include "services/strings/StringSpace.h"

namespace subjsort {

// A fresh string: the bytes of `left` followed by those of `right`.
StringRef Concatenate(StringRef left, StringRef right, std::uint16_t location);

// Position (from 1) of the first occurrence of `pattern` in `subject` that
// begins at or after `start`; 0 when none, when the subject is empty or the
// start lies behind its end. A start below 1 raises 5 at `location`.
std::int16_t SubstringPosition(std::int16_t start, StringRef subject, StringRef pattern,
                               std::uint16_t location);

// Non-overlapping occurrences of `pattern` in `text`; an empty pattern, or
// one longer than the text, counts 0.
std::uint16_t CountOccurrences(StringRef text, StringRef pattern);

// Occurrences of `value` among `length` bytes: sixteen at a time where the
// compiler gives vectors, a machine word at a time otherwise or when
// `vectors` is false (so that tests reach both ways).
std::uint32_t CountByte(const std::uint8_t* bytes, std::uint32_t length, std::uint8_t value, bool vectors = true);

// Bytes compare unsigned; a string that begins the other is the smaller.
// Negative, zero or positive.
int CompareStrings(StringRef left, StringRef right);

}  // namespace subjsort
