// Memory.cpp - free memory: all conventional memory above the data segment, then an extended memory block from XMS.
#include "platform/dos/Machine.h"

// Sets up two regions of linear memory, one below 640 KB and, when an XMS driver grants it, one
// extended block, and hands out pieces rounded up to 16 bytes. StartMemory must run before
// TakeMemory, which tries the list of given-back blocks, then the conventional region, then the
// extended one. GiveMemory only feeds that list; a region's next never moves back. FinishMemory
// releases the XMS block and drops the list, and StartMemory also calls it to undo a half-done XMS
// set-up.
extern "C" char stack_top[];   // the end of the data segment (linker script)

namespace subjsort {

namespace {

constexpr std::uint32_t kConventionalEnd = 0xA0000;

// Adds 15 and clears the low four bits: 16 stays 16, 17 becomes 32.
std::uint32_t RoundUp16(std::uint32_t value) { return (value + 15) & ~std::uint32_t{15}; }

}  // namespace

bool DosPlatform::StartMemory() {
    // A .COM program owns the largest free block, less what the DPMI host
    // took from its top.
    std::uint32_t blockEnd = static_cast<std::uint32_t>(memory_top) << 4;
    conventional_.next = RoundUp16(dataBase_ + static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(stack_top)));
    conventional_.end = blockEnd < kConventionalEnd ? blockEnd : kConventionalEnd;
    if (conventional_.next > conventional_.end) conventional_.next = conventional_.end;
    // The buffer that DOS reads into and writes from comes first.
    if (conventional_.end - conventional_.next >= kBufferBytes) {
        bufferLinear_ = conventional_.next;
        conventional_.next += kBufferBytes;
    }

    if (dpmi_client != 0) {
        StartHostMemory();
        return true;
    }

    Registers registers;
    registers.eax = 0x4300;
    CallInterrupt(0x2F, &registers);
    if ((registers.eax & 0xFF) != 0x80) return true;
    registers = Registers{};
    registers.eax = 0x4310;
    CallInterrupt(0x2F, &registers);
    xmsEntry_ = (static_cast<std::uint32_t>(registers.es) << 16) | (registers.ebx & 0xFFFF);

    registers = Registers{};
    registers.eax = 0x0800;   // the largest free block, in KB
    CallFar(xmsEntry_, &registers);
    std::uint32_t kilobytes = registers.eax & 0xFFFF;
    if (kilobytes == 0) return true;
    registers = Registers{};
    registers.eax = 0x0900;
    registers.edx = kilobytes;
    CallFar(xmsEntry_, &registers);
    if ((registers.eax & 0xFFFF) != 1) return true;
    xmsHandle_ = static_cast<std::uint16_t>(registers.edx);
    registers = Registers{};
    registers.eax = 0x0C00;
    registers.edx = xmsHandle_;
    CallFar(xmsEntry_, &registers);
    if ((registers.eax & 0xFFFF) != 1) {
        FinishMemory();
        return true;
    }
    xmsLocked_ = true;
    std::uint32_t base = ((registers.edx & 0xFFFF) << 16) | (registers.ebx & 0xFFFF);
    registers = Registers{};
    registers.eax = 0x0500;   // local enable of A20
    CallFar(xmsEntry_, &registers);
    if ((registers.eax & 0xFFFF) != 1) {
        FinishMemory();
        return true;
    }
    a20Enabled_ = true;
    extended_.next = RoundUp16(base);
    extended_.end = base + kilobytes * 1024;
    return true;
}

// A DPMI client's extended memory: the largest block the host has, by its
// linear address (XMS memory would have no linear address of its own).
void DosPlatform::StartHostMemory() {
    std::uint32_t bytes = DpmiLargestFree() & ~std::uint32_t{0xFFF};
    if (bytes == 0) return;
    std::uint32_t base = DpmiAllocate(bytes, &dpmiHandle_);
    if (base == 0) return;
    dpmiBlock_ = true;
    extended_.next = RoundUp16(base);
    extended_.end = base + bytes;
}

void DosPlatform::FinishMemory() {
    extended_ = Region{};
    free_ = nullptr;
    if (dpmiBlock_) {
        DpmiFree(dpmiHandle_);
        dpmiBlock_ = false;
    }
    if (xmsEntry_ == 0) return;
    Registers registers;
    if (a20Enabled_) {
        registers.eax = 0x0600;
        CallFar(xmsEntry_, &registers);
        a20Enabled_ = false;
    }
    if (xmsLocked_) {
        registers = Registers{};
        registers.eax = 0x0D00;
        registers.edx = xmsHandle_;
        CallFar(xmsEntry_, &registers);
        xmsLocked_ = false;
    }
    if (xmsHandle_ != 0) {
        registers = Registers{};
        registers.eax = 0x0A00;
        registers.edx = xmsHandle_;
        CallFar(xmsEntry_, &registers);
        xmsHandle_ = 0;
    }
}

void* DosPlatform::TakeMemory(std::uint32_t bytes) {
    if (bytes == 0) return nullptr;
    std::uint32_t size = RoundUp16(bytes);
    // link addresses the pointer that leads to the block, so the head and a later entry are
    // unlinked alike.
    for (FreeBlock** link = &free_; *link != nullptr; link = &(*link)->next) {
        if ((*link)->bytes == size) {
            FreeBlock* block = *link;
            *link = block->next;
            return block;
        }
    }
    Region* regions[] = {&conventional_, &extended_};
    for (Region* region : regions) {
        if (region->end - region->next >= size) {
            std::uint32_t linear = region->next;
            region->next += size;
            return Pointer(linear);
        }
    }
    return nullptr;
}

// The list entry overwrites the start of the block. bytes must round to the size taken, as reuse
// matches it exactly: 20 and 30 both mean 32.
void DosPlatform::GiveMemory(void* block, std::uint32_t bytes) {
    if (block == nullptr) return;
    auto* freed = static_cast<FreeBlock*>(block);
    freed->bytes = RoundUp16(bytes);
    freed->next = free_;
    free_ = freed;
}

}  // namespace subjsort
