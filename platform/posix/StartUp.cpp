// StartUp.cpp - the host's start-up facts, and its own start and finish.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>

#include "platform/posix/Machine.h"

namespace subjsort {

namespace {
// Enough that the string space's own limits (30,719 strings of at most
// 32,750 bytes, in segments of 32,768) bind before free memory runs out.
constexpr std::size_t kMemoryBudget = std::size_t{1280} << 20;
}  // namespace

// A write to a pipe whose reader has gone (standard error, a pipe named as
// a file) then fails with an error instead of ending the program.
PosixPlatform::PosixPlatform() : memory(kMemoryBudget) { std::signal(SIGPIPE, SIG_IGN); }

PosixPlatform::~PosixPlatform() { Finish(); }

void PosixPlatform::Finish() { terminal.Finish(); }

std::uint16_t PosixPlatform::DosVersion() { return 0x0500; }

void PosixPlatform::WriteStandardOutput(const char* text, std::uint16_t length) {
    while (length > 0) {
        ssize_t written = write(STDOUT_FILENO, text, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text += written;
        length = static_cast<std::uint16_t>(length - written);
    }
}

}  // namespace subjsort
