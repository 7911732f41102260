// Memory.cpp - free memory from one reserved address range.
#include "platform/win32/Memory.h"

#include "platform/hosted/BlockArena.h"
#include "platform/win32/Machine.h"

namespace subjsort {

namespace {

// Committing pages takes from the system's commit limit, not from its
// memory: a page takes room when it is first touched.
bool Commit(void* start, std::size_t bytes) {
    return VirtualAlloc(start, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

}  // namespace

WindowsMemory::WindowsMemory(std::size_t budget) {
    base_ = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, budget, MEM_RESERVE, PAGE_NOACCESS));
    arena_.Attach(base_, budget);
}

WindowsMemory::~WindowsMemory() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
}

void* WindowsMemory::Take(std::uint32_t bytes) { return arena_.Take(bytes, Commit); }

// A block given back keeps its pages committed, so it is reused as it is.
void WindowsMemory::Give(void* block, std::uint32_t bytes) { arena_.Give(block, bytes); }

// --- WindowsPlatform: free memory ---------------------------------------------------

void* WindowsPlatform::TakeMemory(std::uint32_t bytes) { return memory.Take(bytes); }

void WindowsPlatform::GiveMemory(void* block, std::uint32_t bytes) { memory.Give(block, bytes); }

// Committed pages are mapped in on first touch; nothing to gain here.
void WindowsPlatform::PrepareMemory(void*, std::uint32_t) {}

}  // namespace subjsort
