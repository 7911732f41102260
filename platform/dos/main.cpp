// main.cpp - builds the DOS platform and runs the program on it.
#include "platform/dos/Machine.h"
#include "services/runtime/RunTime.h"
#include "sorter/Program.h"

namespace {

subjsort::DosPlatform platform;

}  // namespace

extern "C" void DosMain(std::uint32_t dosVersion) {
    platform.Start(static_cast<std::uint16_t>(dosVersion));
    subjsort::RunProgram(platform);
    platform.Finish();
}

// A processor fault while the program runs, named by the interrupt it came
// through: a run-time error of its own. The trap and the fatal report may
// meet a fault that cannot be cured again; a third one ends the program at
// once, without a report, rather than in a report for ever.
extern "C" void HandleFault(std::uint32_t vector) {
    static int faults = 0;
    if (++faults > 2) platform.Abandon();
    struct FaultError {
        std::uint32_t vector;
        int number;
    };
    static constexpr FaultError kFaults[] = {
        {0x00, subjsort::error::kDivideFault},
        {0x02, subjsort::error::kMemoryDamaged},   // a memory parity or I/O channel error
        {0x04, subjsort::error::kOverflowFault},
        {0x0C, subjsort::error::kProtectionFault},   // a stack fault: SS's limit
        {0x0D, subjsort::error::kProtectionFault},
    };
    int number = subjsort::error::kMemoryDamaged;
    for (const FaultError& fault : kFaults) {
        if (fault.vector == vector) number = fault.number;
    }
    subjsort::RaiseError(number, subjsort::kNoLocation);
}
