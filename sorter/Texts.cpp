// Texts.cpp - copies of the program's fixed texts into string space.
#include "sorter/Texts.h"

#include <cstring>

#include "services/runtime/RunTime.h"
#include "services/strings/StringSpace.h"

namespace subjsort {

std::uint16_t CopyText(const Text& text, std::uint16_t location) {
    StringRef copy = MakeString(text.length, location);
    if (text.length > 0) std::memcpy(StringBytes(copy), text.bytes, text.length);
    return copy;
}

std::uint16_t TemporaryText(const Text& text, std::uint16_t location) {
    StringRef copy = CopyText(text, location);
    KeepTemporary(copy);
    return copy;
}

}  // namespace subjsort
