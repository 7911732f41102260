// ByteScan.h - the search for one byte value with the processor's string instruction, where that is the fast way.
//
// A 386 has no vectors, and its scan instruction looks at a byte a clock
// cycle faster than a loop over words can; later processors and other
// machines use the word and vector loops of the callers.
#pragma once

#include <cstdint>

namespace subjsort {

#if defined(__GNUC__) && defined(__i386__) && !defined(__i486__)
inline constexpr bool kByteScan = true;

// The first byte equal to `value` in [from, end), or `end`. ES must equal
// DS, as it does in every flat and every one-segment program.
inline const std::uint8_t* ScanForByte(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t value) {
    std::uint32_t left = static_cast<std::uint32_t>(end - from);
    if (left == 0) return end;
    bool found;
    __asm__("cld\n\trepne scasb %%es:(%%edi), %%al"
            : "+D"(from), "+c"(left), "=@ccz"(found)
            : "a"(value), "m"(*(const std::uint8_t(*)[1])from)
            : "memory");
    return found ? from - 1 : end;
}
#else
inline constexpr bool kByteScan = false;

inline const std::uint8_t* ScanForByte(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t value) {
    while (from < end && *from != value) ++from;
    return from;
}
#endif

}  // namespace subjsort
