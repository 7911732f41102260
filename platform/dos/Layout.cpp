// Layout.cpp - the layouts that the assembly shares with C++, as the compiler lays them out.
//
// Never linked: the build compiles it to assembly text and turns each
// "#LAYOUT NAME value" line into "%define NAME value" in Layout.inc, which
// the assembly includes. So the offsets the assembly uses are the
// compiler's own, and a change of Assembly.h reaches both.
#include <cstddef>

#include "platform/dos/Assembly.h"

namespace subjsort {

#define LAYOUT(name, value) __asm__ volatile("\n#LAYOUT " #name " %c0" ::"i"(value))

void EmitLayout() {
    LAYOUT(REGISTERS_EAX, offsetof(Registers, eax));
    LAYOUT(REGISTERS_EBX, offsetof(Registers, ebx));
    LAYOUT(REGISTERS_ECX, offsetof(Registers, ecx));
    LAYOUT(REGISTERS_EDX, offsetof(Registers, edx));
    LAYOUT(REGISTERS_ESI, offsetof(Registers, esi));
    LAYOUT(REGISTERS_EDI, offsetof(Registers, edi));
    LAYOUT(REGISTERS_EBP, offsetof(Registers, ebp));
    LAYOUT(REGISTERS_DS, offsetof(Registers, ds));
    LAYOUT(REGISTERS_ES, offsetof(Registers, es));
    LAYOUT(REGISTERS_FLAGS, offsetof(Registers, flags));
    LAYOUT(TONE_DIVISOR, offsetof(ToneEntry, divisor));
    LAYOUT(TONE_PERIODS, offsetof(ToneEntry, periods));
    LAYOUT(TONE_PAUSE_PERIODS, offsetof(ToneEntry, pausePeriods));
    LAYOUT(TONE_ENTRY_SHIFT, kToneEntryShift);
    LAYOUT(TONE_ENTRIES, kToneEntries);
    LAYOUT(TRANSFER_BUFFER_BYTES, std::uint32_t{kTransferBufferBytes});
    LAYOUT(CALL_EDI, offsetof(DpmiCallStructure, edi));
    LAYOUT(CALL_ESI, offsetof(DpmiCallStructure, esi));
    LAYOUT(CALL_EBP, offsetof(DpmiCallStructure, ebp));
    LAYOUT(CALL_EBX, offsetof(DpmiCallStructure, ebx));
    LAYOUT(CALL_EDX, offsetof(DpmiCallStructure, edx));
    LAYOUT(CALL_ECX, offsetof(DpmiCallStructure, ecx));
    LAYOUT(CALL_EAX, offsetof(DpmiCallStructure, eax));
    LAYOUT(CALL_FLAGS, offsetof(DpmiCallStructure, flags));
    LAYOUT(CALL_ES, offsetof(DpmiCallStructure, es));
    LAYOUT(CALL_DS, offsetof(DpmiCallStructure, ds));
    LAYOUT(CALL_IP, offsetof(DpmiCallStructure, ip));
    LAYOUT(CALL_CS, offsetof(DpmiCallStructure, cs));
    LAYOUT(CALL_STRUCTURE_BYTES, sizeof(DpmiCallStructure));
}

}  // namespace subjsort
