// Memory.cpp - the host's free memory: blocks out of one reserved range, mapped in on first touch.
#include "platform/posix/Memory.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/posix/Machine.h"

namespace subjsort {

namespace {

constexpr std::size_t kPage = 4096;
// The smallest run of bytes that is mapped in ahead when asked.
constexpr std::uint32_t kPrepareBytes = 2 * kPage;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeBytes = 4 * kHugePage;

std::size_t RoundUp(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

}  // namespace

struct HostMemory::FreeBlock {
    FreeBlock* next;
    std::size_t bytes;
};

HostMemory::HostMemory(std::size_t budget) : budget_(budget) {
    // Reserved with room to start the blocks on a huge-page boundary.
    void* range = mmap(nullptr, budget + kHugePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED) return;
    reserved_ = static_cast<std::uint8_t*>(range);
    base_ = reserved_ + (kHugePage - reinterpret_cast<std::uintptr_t>(reserved_) % kHugePage) % kHugePage;
    // The first blocks (a small file's segments, the tables, the sort's
    // arrays) go in huge pages where the system has them: a fault each
    // 2 MiB instead of each page. Only the first few: a file of long lines
    // touches part of each of its segments, and whole huge pages would hold
    // the rest. Where the system has no huge pages this changes nothing.
    // (Measured: without, 21% more time on W1, W3 and W5.)
    madvise(base_, kHugeBytes, MADV_HUGEPAGE);
}

HostMemory::~HostMemory() {
    if (reserved_ != nullptr) munmap(reserved_, budget_ + kHugePage);
}

void* HostMemory::Take(std::uint32_t bytes) {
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
    used_ = start + size;
    return base_ + start;
}

void HostMemory::Give(void* block, std::uint32_t bytes) {
    if (block == nullptr) return;
    std::size_t size = RoundUp(bytes, 16);
    // A whole page or more goes back to the system; the range stays reserved.
    if (size >= kPage) madvise(block, RoundUp(size, kPage) == size ? size : size / kPage * kPage, MADV_DONTNEED);
    auto* freed = static_cast<FreeBlock*>(block);
    freed->bytes = size;
    freed->next = free_;
    free_ = freed;
}

void HostMemory::Prepare(void* start, std::uint32_t bytes) {
    // Filling a run of fresh pages costs one fault each; mapping them in
    // with one call costs less. Only the pages the bytes lie on are mapped,
    // the same that the filling would touch, so nothing more is resident.
    // Worth it only for runs of several pages. (Measured: without, 3.7% more
    // time and 6.4% more processor time on W2.)
    if (!prepares_ || bytes < kPrepareBytes) return;
    auto first = reinterpret_cast<std::uintptr_t>(start) / kPage * kPage;
    auto end = RoundUp(reinterpret_cast<std::uintptr_t>(start) + bytes, kPage);
    if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        prepares_ = false;   // a system that cannot do it
}

void* HostPlatform::TakeMemory(std::uint32_t bytes) { return memory.Take(bytes); }

void HostPlatform::GiveMemory(void* block, std::uint32_t bytes) { memory.Give(block, bytes); }

void HostPlatform::PrepareMemory(void* start, std::uint32_t bytes) { memory.Prepare(start, bytes); }

}  // namespace subjsort
