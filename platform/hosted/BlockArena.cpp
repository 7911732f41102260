// BlockArena.cpp - blocks handed out from one range of addresses: a bump pointer and a free list.
#include "platform/hosted/BlockArena.h"

namespace subjsort {

// Starts the arena afresh over a range, forgetting earlier blocks. Take then looks for an exact
// size in the free list before advancing used_, and Give only adds to that list, so used_ never
// falls until the next Attach.
void BlockArena::Attach(std::uint8_t* base, std::size_t budget) {
    base_ = base;
    budget_ = base == nullptr ? 0 : budget;
    used_ = 0;
    free_ = nullptr;
}

void* BlockArena::Take(std::uint32_t bytes, Backer back) {
    if (base_ == nullptr || bytes == 0) return nullptr;
    std::size_t size = BlockBytes(bytes);
    for (FreeBlock** link = &free_; *link != nullptr; link = &(*link)->next) {
        if ((*link)->bytes == size) {
            FreeBlock* block = *link;
            *link = block->next;
            return block;
        }
    }
    // With used_ at 4112, a 4096-byte request starts at 8192.
    std::size_t start = size >= kPage ? RoundUp(used_, kPage) : used_;
    if (start + size > budget_) return nullptr;
    // used_ has not moved yet, so a refusal costs no space.
    if (back != nullptr && !back(base_ + start, size)) return nullptr;
    used_ = start + size;
    return base_ + start;
}

void BlockArena::Give(void* block, std::uint32_t bytes) {
    if (block == nullptr) return;
    auto* freed = static_cast<FreeBlock*>(block);
    freed->bytes = BlockBytes(bytes);
    freed->next = free_;
    free_ = freed;
}

}  // namespace subjsort
