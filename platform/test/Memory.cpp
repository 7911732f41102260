// Memory.cpp - the test double's free memory: exact blocks under a budget.
#include <cstdlib>

#include "platform/test/Machine.h"

namespace subjsort::test {

void* TestPlatform::TakeMemory(std::uint32_t bytes) {
    if (bytes > memoryBudget - memoryInUse || bytes > memoryBudget) {
        ++memoryRefusals;
        return nullptr;
    }
    // Exactly `bytes`, so that a sanitizer sees any overrun of a block.
    void* block = nullptr;
    if (posix_memalign(&block, 16, bytes == 0 ? 1 : bytes) != 0) return nullptr;
    blocks_[block] = bytes;
    memoryInUse += bytes;
    return block;
}

void TestPlatform::GiveMemory(void* block, std::uint32_t bytes) {
    auto found = blocks_.find(block);
    if (found == blocks_.end() || found->second != bytes) std::abort();   // a core bug
    memoryInUse -= bytes;
    blocks_.erase(found);
    std::free(block);
}

void TestPlatform::PrepareMemory(void* start, std::uint32_t bytes) {
    // The bytes must lie inside one block that is taken.
    auto found = blocks_.upper_bound(start);
    if (found == blocks_.begin()) std::abort();   // a core bug
    --found;
    auto at = reinterpret_cast<std::uintptr_t>(start);
    auto block = reinterpret_cast<std::uintptr_t>(found->first);
    if (at + bytes > block + found->second) std::abort();   // a core bug
}

}  // namespace subjsort::test
