// ReadAhead.h - the bytes of a read-ahead window lent where they lie, for the hosted hosts' files.
#pragma once

#include <cstdint>

#include "services/port/Platform.h"

namespace subjsort::hosted {

// Lends the bytes from `offset` on that the window holds (`length` bytes of
// the file from `start` on, at `data`): `*bytes` and `*got` say where they
// lie and how many there are; none when the window ends at or before
// `offset` (the end of the file). As a read of the bytes lent, the answer
// is where the file pointer then stands: behind them, or at `offset`.
inline FileOffset LendFromWindow(const std::uint8_t* data, FileOffset start, std::uint32_t length,
                                 FileOffset offset, const std::uint8_t** bytes, std::uint32_t* got) {
    const FileOffset end = start + length;
    *bytes = data;
    if (offset < start || offset >= end) return offset;
    *bytes += offset - start;
    *got = static_cast<std::uint32_t>(end - offset);
    return end;
}

}  // namespace subjsort::hosted
