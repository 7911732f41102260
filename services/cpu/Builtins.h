// Builtins.h - the forms that the compiler's own builtins give, beside their plain forms.
//
// Each must give what its namesake in Plain.h gives (a prefetch changes
// nothing at all); tests/cpu_forms_test.cpp holds the two together on every
// build. Compiled only where the compiler has the builtins.
#pragma once

#if defined(__GNUC__)

namespace subjsort::cpu::builtins {

// Asks the processor to bring the bytes at `address` into its cache ahead of
// their use; changes nothing else.
inline void Prefetch(const void* address) { __builtin_prefetch(address); }

// The index of the lowest set bit of `value`, which is not 0.
inline int LowestSetBit(unsigned value) { return __builtin_ctz(value); }

}  // namespace subjsort::cpu::builtins

#endif  // __GNUC__
