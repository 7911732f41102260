// Memory.cpp - free memory from one reserved address range.
#include "platform/win32/Memory.h"

#include "platform/win32/Machine.h"

namespace subjsort {

namespace {

constexpr std::size_t kPage = 4096;

std::size_t RoundUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

// A block given back; its pages stay committed, so it is reused as it is.
struct WindowsMemory::FreeBlock {
    FreeBlock* next;
    std::size_t bytes;
};

WindowsMemory::WindowsMemory(std::size_t budget) : budget_(budget) {
    void* range = VirtualAlloc(nullptr, budget, MEM_RESERVE, PAGE_NOACCESS);
    base_ = static_cast<std::uint8_t*>(range);
}

WindowsMemory::~WindowsMemory() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
}

void* WindowsMemory::Take(std::uint32_t bytes) {
    if (base_ == nullptr || bytes == 0) return nullptr;
    std::size_t size = RoundUp(bytes, 16);
    for (FreeBlock** link = &free_; *link != nullptr; link = &(*link)->next) {
        if ((*link)->bytes == size) {
            FreeBlock* block = *link;
            *link = block->next;
            return block;
        }
    }
    std::size_t start = size >= kPage ? RoundUp(used_, kPage) : used_;
    if (start + size > budget_) return nullptr;
    // Committing pages takes from the system's commit limit, not from its
    // memory: a page takes room when it is first touched.
    if (VirtualAlloc(base_ + start, size, MEM_COMMIT, PAGE_READWRITE) == nullptr) return nullptr;
    used_ = start + size;
    return base_ + start;
}

void WindowsMemory::Give(void* block, std::uint32_t bytes) {
    if (block == nullptr) return;
    auto* freed = static_cast<FreeBlock*>(block);
    freed->bytes = RoundUp(bytes, 16);
    freed->next = free_;
    free_ = freed;
}

// --- WindowsPlatform: free memory ---------------------------------------------------

void* WindowsPlatform::TakeMemory(std::uint32_t bytes) { return memory.Take(bytes); }

void WindowsPlatform::GiveMemory(void* block, std::uint32_t bytes) { memory.Give(block, bytes); }

// Committed pages are mapped in on first touch; nothing to gain here.
void WindowsPlatform::PrepareMemory(void*, std::uint32_t) {}

}  // namespace subjsort
