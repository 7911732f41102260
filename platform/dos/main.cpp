// main.cpp - builds the DOS platform and runs the program on it.
#include "platform/dos/Machine.h"
#include "sorter/ErrorTrap.h"
#include "sorter/Program.h"

namespace {

subjsort::DosPlatform platform;

}  // namespace

extern "C" void DosMain(std::uint32_t dosVersion) {
    platform.Start(static_cast<std::uint16_t>(dosVersion));
    subjsort::RunProgram(platform);
    platform.Finish();
}

// A processor fault while the program runs: a run-time error of its own.
extern "C" void HandleFault(std::uint32_t number) {
    subjsort::RaiseError(static_cast<int>(number), 0);
    __builtin_unreachable();
}
