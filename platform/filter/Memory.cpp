// Memory.cpp - the filter host's free memory: blocks from the heap under a budget, all freed at the end.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/filter/Machine.h"

namespace subjsort::filter {

namespace {
// As on the POSIX host: enough that the string space's own limits (30,719
// strings of at most 32,750 bytes, in segments of 32,768) bind before free
// memory runs out, so that both give the same SUBJ.WRK or the same error.
constexpr std::size_t kBudget = std::size_t{1280} << 20;
constexpr std::align_val_t kAlignment{16};
}  // namespace

// In front of every block, 16 bytes, so that the block stays aligned to 16.
struct alignas(16) FilterPlatform::BlockHeader {
    BlockHeader* previous;
    BlockHeader* next;
};

void* FilterPlatform::TakeMemory(std::uint32_t bytes) {
    if (bytes > kBudget - memoryInUse_) {
        ++memoryRefusals_;
        return nullptr;
    }
    void* raw = ::operator new(sizeof(BlockHeader) + bytes, kAlignment, std::nothrow);
    if (raw == nullptr) {
        ++memoryRefusals_;
        return nullptr;
    }
    auto* header = static_cast<BlockHeader*>(raw);
    header->previous = nullptr;
    header->next = blocks_;
    if (blocks_ != nullptr) blocks_->previous = header;
    blocks_ = header;
    memoryInUse_ += bytes;
    return header + 1;
}

void FilterPlatform::GiveMemory(void* block, std::uint32_t bytes) {
    if (block == nullptr) return;
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->previous != nullptr) header->previous->next = header->next;
    if (header->next != nullptr) header->next->previous = header->previous;
    if (blocks_ == header) blocks_ = header->next;
    memoryInUse_ -= bytes;
    ::operator delete(header, kAlignment);
}

FilterPlatform::~FilterPlatform() {
    while (blocks_ != nullptr) {
        BlockHeader* next = blocks_->next;
        ::operator delete(blocks_, kAlignment);
        blocks_ = next;
    }
}

WorkBuffer::~WorkBuffer() { std::free(data_); }

bool WorkBuffer::Reserve(std::size_t bytes) {
    if (bytes <= capacity_) return true;
    void* grown = std::realloc(data_, bytes);
    if (grown == nullptr) return false;
    data_ = static_cast<std::uint8_t*>(grown);
    capacity_ = bytes;
    return true;
}

bool WorkBuffer::Put(std::size_t at, const void* data, std::size_t count) {
    std::size_t end = at + count;
    if (end > capacity_ && !Reserve(end > 2 * capacity_ ? end : 2 * capacity_) && !Reserve(end)) return false;
    if (at > size_) std::memset(data_ + size_, 0, at - size_);
    if (count > 0) std::memcpy(data_ + at, data, count);
    if (end > size_) size_ = end;
    return true;
}

}  // namespace subjsort::filter
