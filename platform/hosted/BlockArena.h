// BlockArena.h - blocks handed out from one range of addresses: a bump pointer and a free list.
#pragma once

#include <cstddef>
#include <cstdint>

namespace subjsort {

// The bookkeeping of free memory over one range the host has reserved; it
// calls no system. Sizes are rounded up to 16 bytes; a block of a page or
// more starts on a page; a block given back is reused for the same size.
class BlockArena {
public:
    static constexpr std::size_t kPage = 4096;
    // Called on a fresh stretch of the range before it is handed out; false
    // when the host cannot back it, and the block is then refused.
    using Backer = bool (*)(void* start, std::size_t bytes);

    static std::size_t RoundUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }
    // The size a request for `bytes` takes.
    static std::size_t BlockBytes(std::uint32_t bytes) { return RoundUp(bytes, 16); }

    // Blocks come from [base, base + budget); a null base hands out none.
    void Attach(std::uint8_t* base, std::size_t budget);
    void* Take(std::uint32_t bytes, Backer back = nullptr);
    void Give(void* block, std::uint32_t bytes);

private:
    struct FreeBlock {
        FreeBlock* next;
        std::size_t bytes;
    };
    std::uint8_t* base_ = nullptr;
    std::size_t budget_ = 0;
    std::size_t used_ = 0;        // bump pointer
    FreeBlock* free_ = nullptr;   // given-back blocks, reused by exact size
};

}  // namespace subjsort
