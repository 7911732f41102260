// posix_memalign.h - posix_memalign for the in-memory test platform built for Windows.
//
// The C run-time's malloc already aligns every block to 16 on x86-64, and
// blocks from it go back with free, as the test platform gives them back.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>

inline int posix_memalign(void** block, std::size_t alignment, std::size_t bytes) {
    if (alignment > 16) return EINVAL;
    *block = std::malloc(bytes);
    return *block != nullptr ? 0 : ENOMEM;
}
