// Vectors16.h - the forms of 16-byte vectors (SSE2 on x86-64), beside their plain forms.
//
// Each must give what its namesake in Plain.h gives; tests/cpu_forms_test.cpp
// holds the two together on every build that has them. Compiled only where
// the compiler offers the vectors (Quirks.h: SUBJSORT_VECTORS16).
#pragma once

#include <cstdint>
#include <cstring>

#include "services/Quirks.h"

#if SUBJSORT_VECTORS16

namespace subjsort::cpu::vectors16 {

// Bit i set where byte i of the 16 at `at` is `a` or `b`.
inline unsigned MatchMask16(const std::uint8_t* at, std::uint8_t a, std::uint8_t b) {
    typedef char Bytes16 __attribute__((vector_size(16)));
    Bytes16 bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    const Bytes16 hits = reinterpret_cast<Bytes16>((bytes == (Bytes16{} + static_cast<char>(a))) |
                                                   (bytes == (Bytes16{} + static_cast<char>(b))));
    return static_cast<unsigned>(__builtin_ia32_pmovmskb128(hits));
}

// The bytes equal to `value` in `blocks` (at most 63) blocks of 64 bytes. A
// compare gives -1 in each lane that matches, so subtracting it counts that
// lane up by one; 63 blocks make at most 252 in a lane.
inline std::uint32_t CountIn64s(const std::uint8_t* bytes, std::uint32_t blocks, std::uint8_t value) {
    typedef std::uint8_t Bytes16 __attribute__((vector_size(16)));
    const Bytes16 pattern = Bytes16{} + value;
    Bytes16 lanes{};
    for (const std::uint8_t* end = bytes + blocks * 64; bytes != end; bytes += 64) {
        Bytes16 a, b, c, d;
        std::memcpy(&a, bytes, 16);
        std::memcpy(&b, bytes + 16, 16);
        std::memcpy(&c, bytes + 32, 16);
        std::memcpy(&d, bytes + 48, 16);
        lanes -= (Bytes16)(a == pattern);
        lanes -= (Bytes16)(b == pattern);
        lanes -= (Bytes16)(c == pattern);
        lanes -= (Bytes16)(d == pattern);
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &lanes, sizeof halves);
    std::uint32_t count = 0;
    for (std::uint64_t half : halves) {
        for (int k = 0; k < 8; ++k, half >>= 8) count += static_cast<std::uint32_t>(half & 0xFF);
    }
    return count;
}

}  // namespace subjsort::cpu::vectors16

#endif  // SUBJSORT_VECTORS16
