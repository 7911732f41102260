// Cpu.h - the processor routines the core uses, one form chosen per name for the target.
//
// The rest of the core asks only the names below and reads the same on every
// target; which form each name is, is decided here and nowhere else. Every
// form beside its plain one, and one table of cases a name that holds the
// chosen form against the plain one: tests/cpu_forms_test.cpp.
// - Plain.h: portable C++, compiled everywhere, the meaning of every name.
// - Vectors16.h: 16-byte vectors (SSE2), only on x86-64. On 32-bit x86
//   nothing tells 16-bit code from 32-bit, and a real-mode program runs with
//   SSE switched off, so those targets take the word-at-a-time forms.
// - X86_32.h: the processor's own instructions on 32-bit x86, which has no
//   vectors here: the string scan, compare and move, the key words turned
//   round by rotations (no BSWAP before the 486, and the compiler makes one
//   of shifts even for -march=i386), the word loops of the line-end search
//   and the count of a byte below 32, and two loops of the sort, the
//   distribution's deal and the exchange pass.
// - Builtins.h: the compiler's builtins, where it has them (the prefetch
//   hint, the lowest set bit).
#pragma once

#include "services/Quirks.h"
#include "services/cpu/Builtins.h"
#include "services/cpu/Plain.h"
#include "services/cpu/Vectors16.h"
#include "services/cpu/X86_32.h"

namespace subjsort::cpu {

// Whether MatchMask16 and CountIn64s are vector forms, and so the quickest
// searches and counts of many bytes.
inline constexpr bool kVectors16 = SUBJSORT_VECTORS16 != 0;
// Whether ScanForByte is the processor's string instruction, and so the
// quickest search for a single byte value here.
inline constexpr bool kStringScan = SUBJSORT_X86_32 != 0;

// Whether Prefetch asks anything of the processor: not on a 32-bit x86
// without SSE, which has no such instruction, so that a caller need not
// even find the address.
#if defined(__GNUC__) && !(defined(__i386__) && !defined(__SSE__))
inline constexpr bool kPrefetch = true;
using builtins::Prefetch;
#else
inline constexpr bool kPrefetch = false;
using plain::Prefetch;
#endif

#if defined(__GNUC__)
using builtins::LowestSetBit;
#else
using plain::LowestSetBit;
#endif

using plain::ByteOf64;

#if SUBJSORT_X86_32
using x86_32::BigEndian48;
using x86_32::BigEndian64;
using x86_32::CopyBytes;
using x86_32::CountBelow32InWords;
using x86_32::CountByScan;
using x86_32::DealByByte;
using x86_32::ExchangeAlongChains;
using x86_32::FirstWordBelow32OrAbove159;
using x86_32::SameBytes;
using x86_32::ScanForByte;
#else
// A byte-swap builtin in place of the plain BigEndian64 gained nothing on
// x86-64 (bench/HISTORY.md: N01).
using plain::BigEndian48;
using plain::BigEndian64;
using plain::CopyBytes;
using plain::CountBelow32InWords;
using plain::CountByScan;
using plain::DealByByte;
using plain::ExchangeAlongChains;
using plain::FirstWordBelow32OrAbove159;
using plain::SameBytes;
using plain::ScanForByte;
#endif

#if SUBJSORT_VECTORS16
using vectors16::CountIn64s;
using vectors16::MatchMask16;
#else
using plain::CountIn64s;
using plain::MatchMask16;
#endif

}  // namespace subjsort::cpu
