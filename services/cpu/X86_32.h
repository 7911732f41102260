// X86_32.h - the forms of 32-bit x86 in the processor's own instructions, beside their plain forms.
//
// Each must give what its namesake in Plain.h gives for every input that a
// caller may pass; tests/cpu_forms_test.cpp holds the two together, and the
// i386 preset runs it on every CI run. Here the compiler keeps too few of
// the loops' values in registers, and the string instructions do in one
// what it makes a loop of. ES equals DS in every flat and every one-segment
// program, which the string instructions need. Compiled only for 32-bit x86.
#pragma once

#include <cstdint>
#include <cstring>

#include "services/Quirks.h"

#if SUBJSORT_X86_32

namespace subjsort::cpu::x86_32 {

// The eight bytes at `bytes` as a big-endian number.
inline std::uint64_t BigEndian64(const std::uint8_t* bytes) {
    // Two 32-bit halves, each turned round by rotations, instead of eight
    // shifts of a 64-bit value, which 16-bit code makes of several registers
    // (bench/TRICKS.md: C14).
    std::uint32_t halves[2];
    std::memcpy(halves, bytes, sizeof halves);
    for (std::uint32_t& half : halves) __asm__("rolw $8, %w0\n\troll $16, %0\n\trolw $8, %w0" : "+r"(half));
    return std::uint64_t{halves[0]} << 32 | halves[1];
}

// The first six of the eight bytes at `bytes` as a big-endian number in the
// upper 48 bits, the lower 16 clear.
inline std::uint64_t BigEndian48(const std::uint8_t* bytes) {
    // As BigEndian64, but of the second half only its first two bytes are
    // turned round and shifted up: two instructions where the whole half
    // took three and a mask (bench/TRICKS.md: C14).
    std::uint32_t halves[2];
    std::memcpy(halves, bytes, sizeof halves);
    __asm__("rolw $8, %w0\n\troll $16, %0\n\trolw $8, %w0" : "+r"(halves[0]));
    __asm__("rolw $8, %w0\n\tshll $16, %0" : "+r"(halves[1]));
    return std::uint64_t{halves[0]} << 32 | halves[1];
}

// Copies `count` bytes from `source` to `target`, which do not overlap.
inline void CopyBytes(void* target, const void* source, std::uint32_t count) {
    // The string move in place, not a call (ES equals DS, as below). Used by
    // the line reader's copies; the DOS host's read-ahead and gathered writes
    // gained nothing by it and keep memcpy (bench/TRICKS.md: C12).
    std::uint32_t words = count >> 2;
    std::uint32_t rest = count & 3;
    __asm__ volatile("cld\n\trep movsl (%%esi), %%es:(%%edi)\n\tmovl %3, %%ecx\n\trep movsb (%%esi), %%es:(%%edi)"
                     : "+D"(target), "+S"(source), "+c"(words)
                     : "r"(rest)
                     : "memory");
}

// The first of the `words` 4-byte words from `from` that holds a byte below
// 32 or above 159, or from + 4 * words.
inline const std::uint8_t* FirstWordBelow32OrAbove159(const std::uint8_t* from, std::uint32_t words) {
    // 20h subtracted from each byte of a word at once sets a byte's top bit
    // where the byte is below 20h or at A0h and above, and nowhere in a
    // word that holds no such byte (no borrow crosses into it before the
    // first one). Four words a round, about 3 clocks a byte on a 386,
    // against 8 a byte and value for the string scan (bench/TRICKS.md: C31);
    // in the round that has one, the words are looked at again one by one.
    std::uint32_t word, next, rounds = words >> 2;
    __asm__("testl %[rounds], %[rounds]\n\t"
            "jz 5f\n"
            "1:\n\t"
            "movl (%[from]), %[word]\n\t"
            "subl $0x20202020, %[word]\n\t"
            "movl 4(%[from]), %[next]\n\t"
            "subl $0x20202020, %[next]\n\t"
            "orl %[next], %[word]\n\t"
            "movl 8(%[from]), %[next]\n\t"
            "subl $0x20202020, %[next]\n\t"
            "orl %[next], %[word]\n\t"
            "movl 12(%[from]), %[next]\n\t"
            "subl $0x20202020, %[next]\n\t"
            "orl %[next], %[word]\n\t"
            "testl $0x80808080, %[word]\n\t"
            "jnz 3f\n\t"
            "addl $16, %[from]\n\t"
            "decl %[rounds]\n\t"
            "jnz 1b\n"
            // the fewer than four words left, one at a time
            "5:\n\t"
            "andl $3, %[words]\n\t"
            "jz 9f\n"
            "6:\n\t"
            "movl (%[from]), %[word]\n\t"
            "subl $0x20202020, %[word]\n\t"
            "testl $0x80808080, %[word]\n\t"
            "jnz 9f\n\t"
            "addl $4, %[from]\n\t"
            "decl %[words]\n\t"
            "jnz 6b\n\t"
            "jmp 9f\n"
            // the round that has one: its first three words, the fourth if none
            "3:\n\t"
            "movl (%[from]), %[word]\n\t"
            "subl $0x20202020, %[word]\n\t"
            "testl $0x80808080, %[word]\n\t"
            "jnz 9f\n\t"
            "movl 4(%[from]), %[word]\n\t"
            "addl $4, %[from]\n\t"
            "subl $0x20202020, %[word]\n\t"
            "testl $0x80808080, %[word]\n\t"
            "jnz 9f\n\t"
            "movl 4(%[from]), %[word]\n\t"
            "addl $4, %[from]\n\t"
            "subl $0x20202020, %[word]\n\t"
            "testl $0x80808080, %[word]\n\t"
            "jnz 9f\n\t"
            "addl $4, %[from]\n"
            "9:"
            : [from] "+r"(from), [words] "+r"(words), [rounds] "+r"(rounds), [word] "=&r"(word),
              [next] "=&r"(next)
            :
            : "cc", "memory");
    return from;
}

// How many of the 4 * `words` bytes from `from` equal `value`, which is
// below 32.
inline std::uint32_t CountBelow32InWords(const std::uint8_t* from, std::uint32_t words, std::uint8_t value) {
    // The words are passed over four a round as FirstWordBelow32OrAbove159
    // does, the round's first word kept in a register. In a round that holds
    // a byte below 32 (or above 159) the word that has it is found (the
    // first one without a second read), its bytes equal to `value` are added
    // up as carries (byte ^ value below 1), and the rounds go on from the
    // next word while `last`, 16 bytes before the end, is not passed (there
    // is none below four words). In one loop, with no call and no masks and
    // shifts a word, a line's work beyond the rounds is under half of what
    // the search and a count of the word's matches took (bench/TRICKS.md: C32).
    const std::uint8_t* const end = from + 4 * words;
    const std::uint8_t* const last = words >= 4 ? end - 16 : nullptr;
    const std::uint32_t pattern = value * 0x01010101u;
    std::uint32_t count = 0, first, second, word;
    __asm__("0:\n\t"
            "cmpl %[last], %[from]\n\t"
            "ja 5f\n"
            "1:\n\t"
            "movl (%[from]), %[first]\n\t"
            "subl $0x20202020, %[first]\n\t"
            "movl 4(%[from]), %[second]\n\t"
            "subl $0x20202020, %[second]\n\t"
            "movl 8(%[from]), %[word]\n\t"
            "subl $0x20202020, %[word]\n\t"
            "orl %[first], %[word]\n\t"
            "orl %[second], %[word]\n\t"
            "movl 12(%[from]), %[second]\n\t"
            "subl $0x20202020, %[second]\n\t"
            "orl %[second], %[word]\n\t"
            "testl $0x80808080, %[word]\n\t"
            "jnz 3f\n\t"
            "addl $16, %[from]\n\t"
            "cmpl %[last], %[from]\n\t"
            "jbe 1b\n"
            // the fewer than four words left, one at a time
            "5:\n\t"
            "cmpl %[end], %[from]\n\t"
            "jae 9f\n\t"
            "movl (%[from]), %[word]\n\t"
            "subl $0x20202020, %[word]\n\t"
            "testl $0x80808080, %[word]\n\t"
            "jnz 4f\n\t"
            "addl $4, %[from]\n\t"
            "jmp 5b\n"
            // the round that has one: its first three words, the fourth if none
            "3:\n\t"
            "testl $0x80808080, %[first]\n\t"
            "jnz 4f\n\t"
            "movl 4(%[from]), %[second]\n\t"
            "addl $4, %[from]\n\t"
            "subl $0x20202020, %[second]\n\t"
            "testl $0x80808080, %[second]\n\t"
            "jnz 4f\n\t"
            "movl 4(%[from]), %[second]\n\t"
            "addl $4, %[from]\n\t"
            "subl $0x20202020, %[second]\n\t"
            "testl $0x80808080, %[second]\n\t"
            "jnz 4f\n\t"
            "addl $4, %[from]\n"
            // the word's bytes equal to the value: a byte of word ^ pattern
            // below 1 sets the carry
            "4:\n\t"
            "movl (%[from]), %[word]\n\t"
            "xorl %[pattern], %[word]\n\t"
            "cmpb $1, %b[word]\n\t"
            "adcl $0, %[count]\n\t"
            "cmpb $1, %h[word]\n\t"
            "adcl $0, %[count]\n\t"
            "shrl $16, %[word]\n\t"
            "cmpb $1, %b[word]\n\t"
            "adcl $0, %[count]\n\t"
            "cmpb $1, %h[word]\n\t"
            "adcl $0, %[count]\n\t"
            "addl $4, %[from]\n\t"
            "jmp 0b\n"
            "9:"
            : [from] "+r"(from), [count] "+r"(count), [first] "=&r"(first),
              [second] "=&r"(second), [word] "=&Q"(word)
            : [last] "r"(last), [end] "m"(end), [pattern] "m"(pattern)
            : "cc", "memory");
    return count;
}

// The first byte equal to `value` in [from, end), or `end`.
inline const std::uint8_t* ScanForByte(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t value) {
    // REPNE SCASB; ES equals DS in every flat and every one-segment program.
    // The emulator counts a scanned byte as one cycle; a real 386 takes
    // about 8 clocks a byte (bench/HISTORY.md: C04), so the line reader
    // and the line-feed count look at four bytes a step instead
    // (bench/TRICKS.md: C31, C32).
    std::uint32_t left = static_cast<std::uint32_t>(end - from);
    if (left == 0) return end;
    bool found;
    __asm__("cld\n\trepne scasb %%es:(%%edi), %%al"
            : "+D"(from), "+c"(left), "=@ccz"(found)
            : "a"(value), "m"(*(const std::uint8_t(*)[1])from)
            : "memory");
    return found ? from - 1 : end;
}

// How many of the `count` bytes at `from` equal `value`: the string scan in a
// loop of its own, a few instructions a match (bench/HISTORY.md: C02). A
// value below 32, the line feed's, is counted four bytes a step instead
// (bench/TRICKS.md: C32).
inline std::uint32_t CountByScan(const std::uint8_t* from, std::uint32_t count, std::uint8_t value) {
    std::uint32_t found = 0;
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
    return found;
}

// Whether the `count` bytes at `a` and at `b` are the same: the string
// compare four bytes a step, then the rest a byte a step
// (bench/TRICKS.md: C18).
inline bool SameBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t count) {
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
}

// Deals the `count` 64-bit items at `from` out to `to`, each to the place
// that `places` holds for its byte `index` (0 the most significant), which is
// then counted up: ten instructions an item, the byte read where it lies
// (bench/TRICKS.md: C23).
inline void DealByByte(const std::uint64_t* from, std::uint64_t* to, std::int32_t count, std::uint16_t* places,
                       int index) {
    if (count <= 0) return;
    const std::uint64_t* const end = from + count;
    std::uint32_t at = static_cast<std::uint32_t>(7 - index);
    std::uint32_t byte, place;
    // Volatile: the loop's work is its stores, and none of its outputs is
    // used after it, which lets a compiler drop an asm that is not.
    __asm__ volatile("1:\n\t"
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
}

// One increment pass of insertions by exchanges (plain::ExchangeAlongChains
// says what it does) as one loop: the scan for an entry out of order
// compares the ranks as the entries' upper halves where they lie, eight
// entries a round, and a moved entry's places are counted in bytes; after a
// move the scan goes on with no jump back to its test (bench/TRICKS.md:
// C20).
inline bool ExchangeAlongChains(std::uint32_t* place, const std::uint32_t* end, std::int32_t gap,
                                std::uint32_t budget) {
    if (place >= end) return true;
    const std::int32_t back = -4 * gap;
    const std::uint32_t* const lastEight = end - 7;   // the scan by eights goes on before it
    // The budget in bytes; a pass moves its entries fewer than 2^30 places.
    std::uint32_t budgetBytes = budget > 0x3FFFFFFFu ? 0xFFFFFFFCu : budget * 4;
    std::uint32_t held, entry, highest;
    std::uint32_t* hole;
    // 1: the scan, eight entries a round while eight are left, then 5: one at
    // a time; 3: the entry at `place` moved back along its chain past the
    // entries above `highest` (those of greater rank), the bytes it moved
    // taken from the budget; over the budget, out with `place` before `end`.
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
            "movw 18(%[place]), %w[held]\n\t"
            "cmpw %w[held], 18(%[place],%[back])\n\t"
            "ja 14f\n\t"
            "movw 22(%[place]), %w[held]\n\t"
            "cmpw %w[held], 22(%[place],%[back])\n\t"
            "ja 15f\n\t"
            "movw 26(%[place]), %w[held]\n\t"
            "cmpw %w[held], 26(%[place],%[back])\n\t"
            "ja 16f\n\t"
            "movw 30(%[place]), %w[held]\n\t"
            "cmpw %w[held], 30(%[place],%[back])\n\t"
            "ja 17f\n\t"
            "addl $32, %[place]\n"
            "2:\n\t"
            "cmpl %[lastEight], %[place]\n\t"
            "jb 1b\n"
            "5:\n\t"
            "cmpl %[end], %[place]\n\t"
            "jae 7f\n\t"
            "movw 2(%[place]), %w[held]\n\t"
            "cmpw %w[held], 2(%[place],%[back])\n\t"
            "ja 3f\n\t"
            "addl $4, %[place]\n\t"
            "jmp 5b\n"
            "17:\n\t"
            "addl $4, %[place]\n"
            "16:\n\t"
            "addl $4, %[place]\n"
            "15:\n\t"
            "addl $4, %[place]\n"
            "14:\n\t"
            "addl $4, %[place]\n"
            "13:\n\t"
            "addl $4, %[place]\n"
            "12:\n\t"
            "addl $4, %[place]\n"
            "11:\n\t"
            "addl $4, %[place]\n"
            "3:\n\t"
            "movl (%[place]), %[entry]\n\t"
            "movl %[entry], %[highest]\n\t"
            "orl $0xFFFF, %[highest]\n\t"
            "movl %[place], %[hole]\n\t"
            "movl (%[place],%[back]), %[held]\n"
            "4:\n\t"
            "movl %[held], (%[hole])\n\t"
            "addl %[back], %[hole]\n\t"
            "movl (%[hole],%[back]), %[held]\n\t"
            "cmpl %[highest], %[held]\n\t"
            "ja 4b\n\t"
            "movl %[entry], (%[hole])\n\t"
            "movl %[place], %[held]\n\t"
            "subl %[hole], %[held]\n\t"
            "subl %[held], %[budget]\n\t"
            "jb 7f\n\t"
            "addl $4, %[place]\n\t"
            "cmpl %[lastEight], %[place]\n\t"
            "jb 1b\n\t"
            "jmp 5b\n"
            "7:"
            : [place] "+r"(place), [held] "=&r"(held), [entry] "=&r"(entry), [hole] "=&r"(hole),
              [highest] "=&r"(highest), [budget] "+m"(budgetBytes)
            : [lastEight] "m"(lastEight), [back] "r"(back), [end] "m"(end)
            : "cc", "memory");
    return place >= end;
}

}  // namespace subjsort::cpu::x86_32

#endif  // SUBJSORT_X86_32
