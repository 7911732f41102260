// Quirks.h - the compiler's and the target's particulars in one place: what the target has, and how to ask the compiler.
//
// Only configuration lives here: which processor features the target offers
// (read by services/cpu/Cpu.h, which picks a form of each processor routine
// by them) and the compiler's attributes and hints, each with a fallback
// where the compiler has no way to say so. The processor routines themselves
// are in services/cpu/.
#pragma once

#include <cstdint>

// Vectors of 16 bytes (SSE2) only on x86-64: on 32-bit x86 nothing tells
// 16-bit code from 32-bit, and a real-mode program runs with SSE switched off.
#if defined(__GNUC__) && defined(__SSE2__) && defined(__x86_64__)
#define SUBJSORT_VECTORS16 1
#else
#define SUBJSORT_VECTORS16 0
#endif

// 32-bit x86 (the DOS program, and the i386 test build): the forms in the
// processor's own instructions.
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

// Tells the compiler that control never gets here.
[[noreturn]] inline void Unreachable() {
#if defined(__GNUC__)
    __builtin_unreachable();
#else
    for (;;) {
    }
#endif
}

// `value`, unknown to the optimizer. On 32-bit x86 the compiler makes BSWAP
// of bytes gathered into a word by shifts (and of its byte-swap builtin)
// even for -march=i386, and it defines __i486__ for exactly -march=i486 and
// no later processor, so the target cannot be asked; each byte is hidden
// from the optimizer instead. Elsewhere the same shifts become one load and
// a byte swap where the processor has one.
inline std::uint32_t Opaque(std::uint32_t value) {
#if defined(__GNUC__) && defined(__i386__)
    __asm__("" : "+r"(value));
#endif
    return value;
}

}  // namespace subjsort::quirks
