// Memory.h - the host's free memory: one reserved address range under a budget.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hosted/BlockArena.h"

namespace subjsort {

// Free memory: one reserved address range handed out in blocks; untouched
// pages take no room. Blocks of a page or more start on a page.
class PosixMemory {
public:
    explicit PosixMemory(std::size_t budget);
    ~PosixMemory();
    void* Take(std::uint32_t bytes);
    void Give(void* block, std::uint32_t bytes);
    // Maps in at once the pages that [start, start + bytes) touches.
    void Prepare(void* start, std::uint32_t bytes);

private:
    std::uint8_t* reserved_ = nullptr;   // the whole reserved range
    std::size_t reservedBytes_ = 0;
    BlockArena arena_;            // the blocks, from a huge-page boundary in the range
    bool prepares_ = true;        // false once the system refused to map in ahead
};

}  // namespace subjsort
