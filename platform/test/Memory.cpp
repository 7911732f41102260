// Memory.cpp - the test double's free memory: exact blocks under a budget.
#include <cstdlib>
#include <new>

#include "platform/test/Machine.h"

namespace subjsort::test {

namespace {
constexpr std::align_val_t kBlockAlignment{16};
}  // namespace

void* TestPlatform::TakeMemory(std::uint32_t bytes) {
    if (bytes > memoryBudget - memoryInUse || bytes > memoryBudget) {
        ++memoryRefusals;
        return nullptr;
    }
    // Exactly `bytes`, so that a sanitizer sees any overrun of a block.
    void* block = ::operator new(bytes == 0 ? 1 : bytes, kBlockAlignment, std::nothrow);
    if (block == nullptr) return nullptr;
    blocks_[block] = bytes;
    memoryInUse += bytes;
    return block;
}

void TestPlatform::GiveMemory(void* block, std::uint32_t bytes) {
    auto found = blocks_.find(block);
    if (found == blocks_.end() || found->second != bytes) std::abort();   // a core bug
    memoryInUse -= bytes;
    blocks_.erase(found);
    ::operator delete(block, kBlockAlignment);
}

void TestPlatform::GiveBackAll() {
    for (auto& [block, bytes] : blocks_) ::operator delete(block, kBlockAlignment);
    blocks_.clear();
    memoryInUse = 0;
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
