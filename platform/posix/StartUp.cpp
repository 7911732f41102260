// StartUp.cpp - the host's start-up facts, and its own start and finish.
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "platform/posix/Machine.h"

namespace subjsort {

namespace {
// Enough that the string space's own limits (30,719 strings of at most
// 32,750 bytes, in segments of 32,768) bind before free memory runs out.
constexpr std::size_t kMemoryBudget = std::size_t{1280} << 20;
}  // namespace

HostPlatform::HostPlatform() : memory(kMemoryBudget) {}

HostPlatform::~HostPlatform() { Finish(); }

void HostPlatform::Finish() { terminal.Finish(); }

std::uint16_t HostPlatform::DosVersion() { return 0x0500; }

void HostPlatform::WriteStandardOutput(const char* text, std::uint16_t length) {
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        length = static_cast<std::uint16_t>(length - written);
    }
}

}  // namespace subjsort
