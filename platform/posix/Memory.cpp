// Memory.cpp - the host's free memory: blocks out of one reserved range, mapped in on first touch.
#include "platform/posix/Memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>

#include "platform/hosted/BlockArena.h"
#include "platform/posix/Machine.h"

namespace subjsort {

namespace {

constexpr std::size_t kPage = BlockArena::kPage;
// The smallest run of bytes that is mapped in ahead when asked.
constexpr std::uint32_t kPrepareBytes = 2 * kPage;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kHugeBytes = 4 * kHugePage;

constexpr auto RoundUp = BlockArena::RoundUp;

// Left unreserved under a limit of the address space or the data, for what
// the host itself allocates (the files' windows and buffers, the screen).
constexpr std::size_t kHostRoom = std::size_t{4} << 20;
// The finest step in which the largest reservation is looked for.
constexpr std::size_t kReserveStep = std::size_t{64} << 10;

void* Reserve(std::size_t bytes) {
    void* range = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return range == MAP_FAILED ? nullptr : range;
}

// The largest range of at most `wanted` bytes (in steps) that the system
// grants now, or 0.
std::size_t LargestReservable(std::size_t wanted) {
    std::size_t low = 0;   // known to be granted (0: nothing is)
    std::size_t high = wanted / kReserveStep * kReserveStep + kReserveStep;   // known to be refused
    while (high - low > kReserveStep) {
        std::size_t middle = (low + high) / 2 / kReserveStep * kReserveStep;
        void* range = Reserve(middle);
        if (range != nullptr) {
            munmap(range, middle);
            low = middle;
        } else {
            high = middle;
        }
    }
    return low;
}

}  // namespace

PosixMemory::PosixMemory(std::size_t budget) {
    // Reserved with room to start the blocks on a huge-page boundary.
    std::size_t bytes = budget + kHugePage;
    std::size_t slack = kHugePage;
    void* range = Reserve(bytes);
    if (range == nullptr) {
        // A limit on the address space or the data: as much as it allows,
        // less the room the host needs for itself (half of it when little
        // is allowed). The program then runs as far as that memory takes it.
        // A little memory is not aligned for huge pages: the slack would
        // take most of it.
        std::size_t allowed = LargestReservable(bytes);
        bytes = allowed > 2 * kHostRoom ? allowed - kHostRoom : allowed / 2 / kPage * kPage;
        slack = bytes > 4 * kHugePage ? kHugePage : 0;
        if (bytes <= slack) return;
        range = Reserve(bytes);
        if (range == nullptr) return;
        budget = bytes - slack;
    }
    reserved_ = static_cast<std::uint8_t*>(range);
    reservedBytes_ = bytes;
    std::uint8_t* base = slack == 0 ? reserved_
                       : reserved_ + (kHugePage - reinterpret_cast<std::uintptr_t>(reserved_) % kHugePage) % kHugePage;
    // The first blocks (a small file's segments, the tables, the sort's
    // arrays) go in huge pages where the system has them: a fault each 2 MiB
    // instead of each page. Only the first few: a file of long lines touches
    // part of each of its segments, and whole huge pages would hold the rest.
    // Where the system has no huge pages this changes nothing.
    // (bench/TRICKS.md: P06.)
    madvise(base, std::min(kHugeBytes, budget / kHugePage * kHugePage), MADV_HUGEPAGE);
    arena_.Attach(base, budget);
}

PosixMemory::~PosixMemory() {
    if (reserved_ != nullptr) munmap(reserved_, reservedBytes_);
}

void* PosixMemory::Take(std::uint32_t bytes) { return arena_.Take(bytes); }

void PosixMemory::Give(void* block, std::uint32_t bytes) {
    if (block == nullptr) return;
    std::size_t size = BlockArena::BlockBytes(bytes);
    // A whole page or more goes back to the system; the range stays reserved.
    if (size >= kPage) madvise(block, RoundUp(size, kPage) == size ? size : size / kPage * kPage, MADV_DONTNEED);
    arena_.Give(block, bytes);
}

void PosixMemory::Prepare(void* start, std::uint32_t bytes) {
    // Filling a run of fresh pages costs one fault each; mapping them in with
    // one call costs less. Only the pages the bytes lie on are mapped, the
    // same that the filling would touch, so nothing more is resident. Worth
    // it only for runs of several pages. (bench/TRICKS.md: P07.)
    if (!prepares_ || bytes < kPrepareBytes) return;
    auto first = reinterpret_cast<std::uintptr_t>(start) / kPage * kPage;
    auto end = RoundUp(reinterpret_cast<std::uintptr_t>(start) + bytes, kPage);
    if (madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        prepares_ = false;   // a system that cannot do it
}

void* PosixPlatform::TakeMemory(std::uint32_t bytes) { return memory.Take(bytes); }

void PosixPlatform::GiveMemory(void* block, std::uint32_t bytes) { memory.Give(block, bytes); }

void PosixPlatform::PrepareMemory(void* start, std::uint32_t bytes) { memory.Prepare(start, bytes); }

}  // namespace subjsort
