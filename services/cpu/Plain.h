// Plain.h - the portable form of every processor routine: plain C++, compiled on every target.
//
// Each name here has the same meaning as the one that Cpu.h picks for the
// target; where a target has a form of its own (X86_32.h, Vectors16.h,
// Builtins.h) this one is what it must equal, and tests/cpu_forms_test.cpp
// holds the two together on every build.
#pragma once

#include <cstdint>
#include <cstring>

#include "services/Quirks.h"

namespace subjsort::cpu::plain {

// Asks nothing of the processor: a prefetch is a hint.
inline void Prefetch(const void*) {}

// The index of the lowest set bit of `value`, which is not 0.
inline int LowestSetBit(unsigned value) {
    int index = 0;
    while ((value & 1u) == 0) {
        value >>= 1;
        ++index;
    }
    return index;
}

// The eight bytes at `bytes` as a big-endian number. Each byte is hidden from
// the optimizer (quirks::Opaque), so that no target gets a byte swap it lacks.
inline std::uint64_t BigEndian64(const std::uint8_t* bytes) {
    std::uint64_t word = 0;
    for (int b = 0; b < 8; ++b) word = word << 8 | quirks::Opaque(bytes[b]);
    return word;
}

// The first six of the eight bytes at `bytes` as a big-endian number in the
// upper 48 bits, the lower 16 clear.
inline std::uint64_t BigEndian48(const std::uint8_t* bytes) { return BigEndian64(bytes) & ~std::uint64_t{0xFFFF}; }

// Byte `index` (0 the most significant) of the 64-bit value at `value`.
// Where the bytes lie in memory least significant first, it is read where it
// lies: a 32-bit x86 makes several instructions and a branch of the shift of
// a 64-bit value by a variable count. Elsewhere, the shift.
inline unsigned ByteOf64(const std::uint64_t* value, int index) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return reinterpret_cast<const std::uint8_t*>(value)[7 - index];
#else
    return static_cast<unsigned>((*value >> (56 - 8 * index)) & 0xFFu);
#endif
}

// Copies `count` bytes from `source` to `target`, which do not overlap.
inline void CopyBytes(void* target, const void* source, std::uint32_t count) { std::memcpy(target, source, count); }

// The first byte equal to `value` in [from, end), or `end`.
inline const std::uint8_t* ScanForByte(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t value) {
    while (from < end && *from != value) ++from;
    return from;
}

// The first of the `words` 4-byte words from `from` that holds a byte below
// 32 or above 159, or from + 4 * words.
inline const std::uint8_t* FirstWordBelow32OrAbove159(const std::uint8_t* from, std::uint32_t words) {
    for (; words > 0; --words, from += 4)
        for (int k = 0; k < 4; ++k)
            if (from[k] < 32 || from[k] > 159) return from;
    return from;
}

// How many of the 4 * `words` bytes from `from` equal `value`, which is
// below 32.
inline std::uint32_t CountBelow32InWords(const std::uint8_t* from, std::uint32_t words, std::uint8_t value) {
    std::uint32_t found = 0;
    for (const std::uint8_t* end = from + 4 * words; from < end; ++from) found += *from == value ? 1u : 0u;
    return found;
}

// How many of the `count` bytes at `from` equal `value`.
inline std::uint32_t CountByScan(const std::uint8_t* from, std::uint32_t count, std::uint8_t value) {
    std::uint32_t found = 0;
    for (const std::uint8_t* end = from + count; from < end; ++from) found += *from == value ? 1u : 0u;
    return found;
}

// Whether the `count` bytes at `a` and at `b` are the same.
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t count) {
    return count == 0 || std::memcmp(a, b, count) == 0;
}

// Deals the `count` 64-bit items at `from` out to `to`, each to the place
// that `places` holds for its byte `index` (0 the most significant), which
// is then counted up.
inline void DealByByte(const std::uint64_t* from, std::uint64_t* to, std::int32_t count, std::uint16_t* places,
                       int index) {
    for (std::int32_t k = 0; k < count; ++k) to[places[ByteOf64(from + k, index)]++] = from[k];
}

// One increment pass of insertions by exchanges over the entries from
// `place` (the first entry a pass visits) to `end`, each rank << 16 | line:
// every entry goes back along its chain, `gap` entries a step, past those of
// greater rank, and stops at one of no greater rank (the `gap` entries before
// the first chain's start are 0). False, the pass left part done, when the
// entries would move more than `budget` places in all.
inline bool ExchangeAlongChains(std::uint32_t* place, const std::uint32_t* end, std::int32_t gap,
                                std::uint32_t budget) {
    for (; place < end; ++place) {
        const std::uint32_t entry = *place;
        const std::uint32_t highest = entry | 0xFFFFu;   // entries of greater rank lie above
        std::uint32_t* before = place - gap;
        std::uint32_t held = *before;
        if (held <= highest) continue;
        do {
            before[gap] = held;
            before -= gap;
            held = *before;
        } while (held > highest);
        before[gap] = entry;
        const auto moved = static_cast<std::uint32_t>(place - (before + gap));
        if (moved > budget) return false;
        budget -= moved;
    }
    return true;
}

// Bit i set where byte i of the 16 at `at` is `a` or `b`.
inline unsigned MatchMask16(const std::uint8_t* at, std::uint8_t a, std::uint8_t b) {
    unsigned mask = 0;
    for (int i = 0; i < 16; ++i) {
        if (at[i] == a || at[i] == b) mask |= 1u << i;
    }
    return mask;
}

// The bytes equal to `value` in `blocks` (at most 63) blocks of 64 bytes.
inline std::uint32_t CountIn64s(const std::uint8_t* bytes, std::uint32_t blocks, std::uint8_t value) {
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < blocks * 64; ++i) count += bytes[i] == value ? 1u : 0u;
    return count;
}

}  // namespace subjsort::cpu::plain
