// StartUp.cpp - the host's start and finish, the start-up facts, the environment switches and the run-time's last resorts.
#include "platform/dos/Machine.h"
#include "services/runtime/RunTime.h"

namespace subjsort {

namespace {

// The value of NAME=value in the environment block, first character only:
// T or Y yes, F or N no, anything else (or no such name) detect.
Switch ReadSwitch(std::uint16_t environment, const char* name) {
    std::uint32_t offset = 0;
    while (offset < 32768 && PeekByte(environment, offset) != 0) {
        std::uint32_t at = offset;
        int index = 0;
        while (name[index] != 0 && PeekByte(environment, at) == static_cast<std::uint8_t>(name[index])) {
            ++at;
            ++index;
        }
        if (name[index] == 0 && PeekByte(environment, at) == '=') {
            std::uint8_t value = static_cast<std::uint8_t>(PeekByte(environment, at + 1) & 0xDF);
            if (value == 'T' || value == 'Y') return Switch::Yes;
            if (value == 'F' || value == 'N') return Switch::No;
            return Switch::Detect;
        }
        while (PeekByte(environment, offset) != 0) ++offset;
        ++offset;
    }
    return Switch::Detect;
}

}  // namespace

void DosPlatform::ReadSwitches() {
    std::uint16_t environment = static_cast<std::uint16_t>(PeekWord(program_psp, 0x2C));
    if (environment == 0) return;
    switches_.coprocessor = ReadSwitch(environment, "87");
    switches_.cgaSnowCheck = ReadSwitch(environment, "CGASNOWCHK");
    switches_.hercules = ReadSwitch(environment, "HERC");
    switches_.vga = ReadSwitch(environment, "VGA");
    switches_.enhancedKeyboard = ReadSwitch(environment, "101KEY");
}

void DosPlatform::Start(std::uint16_t dosVersion) {
    dosVersion_ = dosVersion;
    dataBase_ = static_cast<std::uint32_t>(program_ds) << 4;
    ReadSwitches();
    // The program has no floating point, so "87" and the numeric-emulation
    // vectors mean nothing to it.
    EnterUnrealMode();
    InstallHandlers();
    started_ = true;
    StartMemory();
    StartDisplay();
    StartKeyboard();
}

void DosPlatform::Finish() {
    if (!started_) return;
    started_ = false;
    FinishFiles();
    SilenceSpeaker();
    RemoveHandlers();
    FinishMemory();
    if (dpmi_client != 0) DpmiRelease();
}

void DosPlatform::Abandon() {
    started_ = false;
    SilenceSpeaker();
    RemoveHandlers();
    FinishMemory();
    Registers registers;
    registers.eax = 0x4C00;
    for (;;) CallInterrupt(0x21, &registers);
}

void DosPlatform::WriteStandardOutput(const char* text, std::uint16_t length) {
    Registers registers;
    registers.eax = 0x4000;
    registers.ebx = 1;
    registers.ecx = length;
    registers.edx = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text));
    registers.ds = program_ds;
    registers.es = program_ds;
    CallInterrupt(0x21, &registers);
}

}  // namespace subjsort

extern "C" void __cxa_pure_virtual() { subjsort::RaiseError(subjsort::error::kPureVirtualCall, subjsort::kNoLocation); }
