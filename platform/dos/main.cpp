// main.cpp - builds the DOS platform and runs the program on it.
#include "platform/dos/Machine.h"
#include "services/runtime/RunTime.h"
#include "sorter/Program.h"

namespace {

subjsort::DosPlatform platform;

// The answer to "/?", in the style of DOS's own commands.
const char kSlashUsage[] =
    "Sorts the lines of SUBJ.TXT into SUBJ.WRK, in descending order of their\r\n"
    "first 32 bytes.\r\n"
    "\r\n"
    "SUBJSORT\r\n"
    "\r\n"
    "  SUBJ.TXT  the lines to sort, in the current directory; every line must\r\n"
    "            end with CR LF.\r\n"
    "  SUBJ.WRK  receives the sorted lines, in the same directory; replaced.\r\n"
    "\r\n"
    "Other arguments are ignored.\r\n";

// True when the command tail in the PSP (length at 80h, text from 81h) is
// "/?" alone, blanks around it aside. The PSP as real mode sees it (a DPMI
// client's CS is a selector).
bool AskedForUsage() {
    std::uint16_t psp = program_psp;
    std::uint32_t end = 0x81 + PeekByte(psp, 0x80);
    if (end > 0x100) end = 0x100;
    auto blank = [psp](std::uint32_t at) { return PeekByte(psp, at) == ' ' || PeekByte(psp, at) == '\t'; };
    std::uint32_t at = 0x81;
    while (at < end && blank(at)) ++at;
    if (at + 2 > end || PeekByte(psp, at) != '/' || PeekByte(psp, at + 1) != '?') return false;
    at += 2;
    while (at < end && blank(at)) ++at;
    return at == end || PeekByte(psp, at) == '\r';
}

}  // namespace

extern "C" void DosMain(std::uint32_t dosVersion) {
    // Answered before the host takes anything over: no file, vector or memory is touched.
    if (AskedForUsage()) {
        platform.WriteStandardOutput(kSlashUsage, sizeof kSlashUsage - 1);
        return;
    }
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
