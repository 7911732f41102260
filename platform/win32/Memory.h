// Memory.h - free memory: one reserved address range, handed out in blocks and committed as taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hosted/BlockArena.h"

namespace subjsort {

class WindowsMemory {
public:
    // Enough that the string space's own limits (30,719 strings of at most
    // 32,750 bytes, in segments of 32,768) bind before free memory runs out.
    static constexpr std::size_t kBudget = std::size_t{1280} << 20;

    explicit WindowsMemory(std::size_t budget = kBudget);
    ~WindowsMemory();
    WindowsMemory(const WindowsMemory&) = delete;
    WindowsMemory& operator=(const WindowsMemory&) = delete;
    // A block of `bytes` bytes aligned to 16, or nullptr when the budget or
    // the system's commit limit cannot supply it.
    void* Take(std::uint32_t bytes);
    void Give(void* block, std::uint32_t bytes);

private:
    std::uint8_t* base_ = nullptr;   // the reserved range
    BlockArena arena_;               // the blocks in it, committed as taken
};

}  // namespace subjsort
