// Quirks.h - the compiler's and the processor's particulars in one place, each with a portable fallback.
//
// The rest of the core asks only the names below and reads the same on every
// target. What the target has is decided here and nowhere else:
// - Vectors of 16 bytes (SSE2) only on x86-64. On 32-bit x86 nothing tells
//   16-bit code from 32-bit, and a real-mode program runs with SSE switched
//   off, so those targets take the word-at-a-time paths.
// - No BSWAP on 32-bit x86. The compiler there makes BSWAP of bytes gathered
//   into a word by shifts (and of its byte-swap builtin) even for
//   -march=i386, and it defines __i486__ for exactly -march=i486 and no later
//   processor, so the target cannot be asked; each byte is hidden from the
//   optimizer instead (Opaque), and the eight bytes of a key word are put in
//   order with rotations, which every x86 has. Elsewhere the same shifts
//   become one load and a byte swap where the processor has one.
// - The search for one byte value with the string scan instruction on 32-bit
//   x86, which has no vectors here, and copies with the string move in
//   place; a plain loop and memcpy elsewhere.
// - Two loops of the sort, the distribution's deal and the exchange pass,
//   in the processor's own instructions on 32-bit x86, where the compiler
//   keeps too few of their values in registers; plain loops elsewhere.
// - Prefetch is a hint; where the compiler has no way to ask, nothing.
// - A byte of a 64-bit value read where it lies in memory where the bytes
//   lie least significant first; elsewhere shifted out.
// - Functions kept out of line (and marked seldom called) where the compiler
//   can be told so.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && defined(__SSE2__) && defined(__x86_64__)
#define SUBJSORT_VECTORS16 1
#else
#define SUBJSORT_VECTORS16 0
#endif

#if defined(__GNUC__) && defined(__i386__)
#define SUBJSORT_X86_32 1
#else
#define SUBJSORT_X86_32 0
#endif

// Keeps a function out of line: its callers' usual path then carries none
// of its registers and frame. SUBJSORT_COLD says besides that it is seldom
// called. SUBJSORT_IN_LINE puts a function into its callers even where the
// compiler would rather call it. Nothing where the compiler has no way to
// say so.
#if defined(__GNUC__)
#define SUBJSORT_OUT_OF_LINE [[gnu::noinline]]
#define SUBJSORT_COLD [[gnu::cold, gnu::noinline]]
#define SUBJSORT_IN_LINE [[gnu::always_inline]]
#else
#define SUBJSORT_OUT_OF_LINE
#define SUBJSORT_COLD
#define SUBJSORT_IN_LINE
#endif

namespace subjsort::quirks {

inline constexpr bool kVectors16 = SUBJSORT_VECTORS16 != 0;
// Whether ScanForByte is the processor's string instruction, and so the
// quickest search for a single byte value here.
inline constexpr bool kStringScan = SUBJSORT_X86_32 != 0;

// Tells the compiler that control never gets here.
[[noreturn]] inline void Unreachable() {
#if defined(__GNUC__)
    __builtin_unreachable();
#else
    for (;;) {
    }
#endif
}

// Whether Prefetch asks anything of the processor: not on a 32-bit x86
// without SSE, which has no such instruction, so that a caller need not
// even find the address.
#if defined(__GNUC__) && !(defined(__i386__) && !defined(__SSE__))
inline constexpr bool kPrefetch = true;
#else
inline constexpr bool kPrefetch = false;
#endif

// Asks the processor to bring the bytes at `address` into its cache ahead of
// their use; changes nothing else, and does nothing where the compiler has no
// way to ask (or the processor no such instruction).
inline void Prefetch([[maybe_unused]] const void* address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#endif
}

// The index of the lowest set bit of `value`, which is not 0.
inline int LowestSetBit(unsigned value) {
#if defined(__GNUC__)
    return __builtin_ctz(value);
#else
    int index = 0;
    while ((value & 1u) == 0) {
        value >>= 1;
        ++index;
    }
    return index;
#endif
}

// `value`, unknown to the optimizer (see BSWAP above).
inline std::uint32_t Opaque(std::uint32_t value) {
#if defined(__GNUC__) && defined(__i386__)
    __asm__("" : "+r"(value));
#endif
    return value;
}

// The eight bytes at `bytes` as a big-endian number.
// (A byte-swap builtin in its place gained nothing on x86-64: README, speed
// tricks of the core, "byte-swap builtin for the key words".)
inline std::uint64_t BigEndian64(const std::uint8_t* bytes) {
#if SUBJSORT_X86_32
    // Two 32-bit halves, each turned round by rotations, instead of eight
    // shifts of a 64-bit value, which 16-bit code makes of several registers
    // (README, speed tricks of the core: "key words by rotations").
    std::uint32_t halves[2];
    std::memcpy(halves, bytes, sizeof halves);
    for (std::uint32_t& half : halves) __asm__("rolw $8, %w0\n\troll $16, %0\n\trolw $8, %w0" : "+r"(half));
    return std::uint64_t{halves[0]} << 32 | halves[1];
#else
    std::uint64_t word = 0;
    for (int b = 0; b < 8; ++b) word = word << 8 | Opaque(bytes[b]);
    return word;
#endif
}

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
inline void CopyBytes(void* target, const void* source, std::uint32_t count) {
#if SUBJSORT_X86_32
    // The string move in place, not a call (ES equals DS, as below). Used by
    // the line reader's copies; the DOS host's read-ahead and gathered writes
    // gained nothing by it and keep memcpy (README, speed tricks of the core:
    // "copies with the string move").
    std::uint32_t words = count >> 2;
    std::uint32_t rest = count & 3;
    __asm__ volatile("cld\n\trep movsl (%%esi), %%es:(%%edi)\n\tmovl %3, %%ecx\n\trep movsb (%%esi), %%es:(%%edi)"
                     : "+D"(target), "+S"(source), "+c"(words)
                     : "r"(rest)
                     : "memory");
#else
    std::memcpy(target, source, count);
#endif
}

// The first byte equal to `value` in [from, end), or `end`.
inline const std::uint8_t* ScanForByte(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t value) {
#if SUBJSORT_X86_32
    // REPNE SCASB; ES equals DS in every flat and every one-segment program,
    // instead of the word loops for the line-feed count and the line-end
    // search (README, speed tricks of the core: "byte search by the string
    // scan"). The emulator counts a scanned byte as one cycle; a real 386
    // takes about 8 clocks a byte, near what the word loop costs, so there
    // the gain is smaller.
    std::uint32_t left = static_cast<std::uint32_t>(end - from);
    if (left == 0) return end;
    bool found;
    __asm__("cld\n\trepne scasb %%es:(%%edi), %%al"
            : "+D"(from), "+c"(left), "=@ccz"(found)
            : "a"(value), "m"(*(const std::uint8_t(*)[1])from)
            : "memory");
    return found ? from - 1 : end;
#else
    while (from < end && *from != value) ++from;
    return from;
#endif
}

// How many of the `count` bytes at `from` equal `value`. On 32-bit x86 the
// string scan runs in a loop of its own, a few instructions a match
// (README, speed tricks of the core: "the line-feed count's scan in a loop
// of its own").
inline std::uint32_t CountByScan(const std::uint8_t* from, std::uint32_t count, std::uint8_t value) {
    std::uint32_t found = 0;
#if SUBJSORT_X86_32
    if (count == 0) return 0;
    // REPNE SCASB stops behind a match (ZF set) or when ECX runs out
    // without one (ZF clear).
    __asm__("cld\n"
            "1:\n\t"
            "repne scasb %%es:(%%edi), %%al\n\t"
            "jne 2f\n\t"
            "incl %0\n\t"
            "testl %%ecx, %%ecx\n\t"
            "jnz 1b\n"
            "2:"
            : "+r"(found), "+D"(from), "+c"(count)
            : "a"(value), "m"(*(const std::uint8_t(*)[1])from)
            : "cc", "memory");
#else
    for (const std::uint8_t* end = from + count; from < end; ++from) found += *from == value ? 1u : 0u;
#endif
    return found;
}

// Whether the `count` bytes at `a` and at `b` are the same. On 32-bit x86
// by the string compare four bytes a step, then the rest a byte a step
// (README, speed tricks of the core: "equal keys compared four bytes a step").
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t count) {
#if SUBJSORT_X86_32
    std::uint32_t words = count >> 2;
    const std::uint32_t rest = count & 3;
    bool same;
    // ZF is set first: a compare of no steps leaves the flags as they were.
    __asm__("cmpl %%ecx, %%ecx\n\t"
            "cld\n\t"
            "repe cmpsl %%es:(%%edi), (%%esi)\n\t"
            "jne 1f\n\t"
            "movl %4, %%ecx\n\t"
            "repe cmpsb %%es:(%%edi), (%%esi)\n"
            "1:"
            : "+S"(a), "+D"(b), "+c"(words), "=@ccz"(same)
            : "r"(rest), "m"(*(const std::uint8_t(*)[1])a), "m"(*(const std::uint8_t(*)[1])b)
            : "memory");
    return same;
#else
    return count == 0 || std::memcmp(a, b, count) == 0;
#endif
}

// Deals the `count` 64-bit items at `from` out to `to`, each to the place
// that `places` holds for its byte `index` (0 the most significant), which
// is then counted up. On 32-bit x86 a loop of the processor's own, ten
// instructions an item, the byte read where it lies (README, speed tricks of
// the core: "the distribution's deal in one loop").
inline void DealByByte(const std::uint64_t* from, std::uint64_t* to, std::int32_t count, std::uint16_t* places,
                       int index) {
#if SUBJSORT_X86_32 && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (count <= 0) return;
    const std::uint64_t* const end = from + count;
    std::uint32_t at = static_cast<std::uint32_t>(7 - index);
    std::uint32_t byte, place;
    __asm__("1:\n\t"
            "movzbl (%[from],%[at]), %[byte]\n\t"
            "movzwl (%[places],%[byte],2), %[place]\n\t"
            "incw (%[places],%[byte],2)\n\t"
            "movl (%[from]), %[byte]\n\t"
            "movl %[byte], (%[to],%[place],8)\n\t"
            "movl 4(%[from]), %[byte]\n\t"
            "movl %[byte], 4(%[to],%[place],8)\n\t"
            "addl $8, %[from]\n\t"
            "cmpl %[end], %[from]\n\t"
            "jb 1b"
            : [from] "+r"(from), [byte] "=&r"(byte), [place] "=&r"(place)
            : [to] "r"(to), [places] "r"(places), [at] "r"(at), [end] "m"(end)
            : "cc", "memory");
#else
    for (std::int32_t k = 0; k < count; ++k) to[places[ByteOf64(from + k, index)]++] = from[k];
#endif
}

// One increment pass of insertions by exchanges over the entries from
// `place` (the first entry a pass visits) to `end`, each rank << 16 | line:
// every entry goes back along its chain, `gap` entries a step, past those of
// greater rank, and stops at one of no greater rank (the `gap` entries before
// the first chain's start are 0). False, the pass left part done, when the
// entries would move more than `budget` places in all. On 32-bit x86 the
// whole pass is one loop of the processor's own: the scan for an entry out
// of order compares the ranks as the entries' upper halves where they lie,
// four entries a round, and a moved entry's places are counted in bytes
// (README, speed tricks of the core: "the exchange pass in one loop").
inline bool ExchangeAlongChains(std::uint32_t* place, const std::uint32_t* end, std::int32_t gap,
                                std::uint32_t budget) {
#if SUBJSORT_X86_32 && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (place >= end) return true;
    const std::int32_t back = -4 * gap;
    const std::uint32_t* const lastFour = end - 3;   // the scan by fours goes on before it
    // The budget in bytes; a pass moves its entries fewer than 2^30 places.
    std::uint32_t budgetBytes = budget > 0x3FFFFFFFu ? 0xFFFFFFFCu : budget * 4;
    std::uint32_t held, entry;
    std::uint32_t* hole;
    // 1: the scan, four entries a round while four are left, then 5: one at
    // a time; 3: the entry at `place` moved back along its chain, its rank
    // held in the lower half of `entry` meanwhile, the bytes it moved taken
    // from the budget; over the budget, out with `place` before `end`.
    __asm__("jmp 2f\n"
            "1:\n\t"
            "movw 2(%[place]), %w[held]\n\t"
            "cmpw %w[held], 2(%[place],%[back])\n\t"
            "ja 3f\n\t"
            "movw 6(%[place]), %w[held]\n\t"
            "cmpw %w[held], 6(%[place],%[back])\n\t"
            "ja 11f\n\t"
            "movw 10(%[place]), %w[held]\n\t"
            "cmpw %w[held], 10(%[place],%[back])\n\t"
            "ja 12f\n\t"
            "movw 14(%[place]), %w[held]\n\t"
            "cmpw %w[held], 14(%[place],%[back])\n\t"
            "ja 13f\n\t"
            "addl $16, %[place]\n"
            "2:\n\t"
            "cmpl %[lastFour], %[place]\n\t"
            "jb 1b\n"
            "5:\n\t"
            "cmpl %[end], %[place]\n\t"
            "jae 7f\n\t"
            "movw 2(%[place]), %w[held]\n\t"
            "cmpw %w[held], 2(%[place],%[back])\n\t"
            "ja 3f\n\t"
            "addl $4, %[place]\n\t"
            "jmp 5b\n"
            "13:\n\t"
            "addl $4, %[place]\n"
            "12:\n\t"
            "addl $4, %[place]\n"
            "11:\n\t"
            "addl $4, %[place]\n"
            "3:\n\t"
            "movl (%[place]), %[entry]\n\t"
            "roll $16, %[entry]\n\t"
            "movl %[place], %[hole]\n\t"
            "movl (%[place],%[back]), %[held]\n"
            "4:\n\t"
            "movl %[held], (%[hole])\n\t"
            "addl %[back], %[hole]\n\t"
            "movl (%[hole],%[back]), %[held]\n\t"
            "cmpw %w[entry], 2(%[hole],%[back])\n\t"
            "ja 4b\n\t"
            "roll $16, %[entry]\n\t"
            "movl %[entry], (%[hole])\n\t"
            "movl %[place], %[held]\n\t"
            "subl %[hole], %[held]\n\t"
            "subl %[held], %[budget]\n\t"
            "jb 7f\n\t"
            "addl $4, %[place]\n\t"
            "jmp 2b\n"
            "7:"
            : [place] "+r"(place), [held] "=&r"(held), [entry] "=&r"(entry), [hole] "=&r"(hole),
              [budget] "+m"(budgetBytes)
            : [lastFour] "r"(lastFour), [back] "r"(back), [end] "m"(end)
            : "cc", "memory");
    return place >= end;
#else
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
#endif
}

// The portable forms of the vector steps: the same results, a byte at a time.
namespace portable {

inline unsigned MatchMask16(const std::uint8_t* at, std::uint8_t a, std::uint8_t b) {
    unsigned mask = 0;
    for (int i = 0; i < 16; ++i) {
        if (at[i] == a || at[i] == b) mask |= 1u << i;
    }
    return mask;
}

inline std::uint32_t CountIn64s(const std::uint8_t* bytes, std::uint32_t blocks, std::uint8_t value) {
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < blocks * 64; ++i) count += bytes[i] == value ? 1u : 0u;
    return count;
}

}  // namespace portable

#if SUBJSORT_VECTORS16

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

#else

using portable::CountIn64s;
using portable::MatchMask16;

#endif

}  // namespace subjsort::quirks
