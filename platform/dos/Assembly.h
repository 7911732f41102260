// Assembly.h - the DOS program's assembly as C++ sees it: the layouts it shares with C++ and its extern "C" interface.
//
// The structures here are laid out by the compiler; Layout.cpp hands their
// offsets to the assembly in Layout.inc, so both always agree.
#pragma once

#include <cstddef>
#include <cstdint>

namespace subjsort {

// The buffer below 640 KB that DOS reads into and writes from; the start-up
// check counts it, as the first file request needs it.
inline constexpr std::uint16_t kTransferBufferBytes = 32768;

// The registers of one BIOS or DOS call, in and out. Bios.asm loads and
// stores them by the offsets that Layout.cpp hands it in Layout.inc.
struct Registers {
    std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
    std::uint16_t ds = 0, es = 0, flags = 0;
    bool carry() const { return (flags & 1) != 0; }
    bool zero() const { return (flags & 0x40) != 0; }
};
static_assert(sizeof(Registers::eax) == 4 && sizeof(Registers::ebp) == 4, "Bios.asm moves the registers as dwords");
static_assert(sizeof(Registers::ds) == 2 && sizeof(Registers::flags) == 2, "Bios.asm moves the segments and flags as words");

// One tone of the queue that the timer interrupt plays (Handlers.asm, by the
// offsets of Layout.inc).
struct ToneEntry {
    std::uint16_t divisor;        // the timer's channel 2 divisor: the pitch
    std::uint16_t unused;
    std::uint32_t periods;        // fast timer periods the tone sounds
    std::uint32_t pausePeriods;   // fast timer periods of silence after it
    std::uint32_t unused2;
};
constexpr unsigned kToneEntries = 32;
constexpr unsigned kToneEntryShift = 4;
static_assert(sizeof(ToneEntry) == 1u << kToneEntryShift, "Handlers.asm finds an entry by shifting its index");
static_assert((kToneEntries & (kToneEntries - 1)) == 0 && kToneEntries <= 256,
              "the byte indices of the queue wrap by a mask");

// The DPMI host's real-mode call structure (INT 31h AX=0300h and 0301h):
// the registers a call into real mode starts with and ends with. Dpmi.asm
// copies the Registers into it and back by the offsets of Layout.inc.
struct DpmiCallStructure {
    std::uint32_t edi, esi, ebp, reserved, ebx, edx, ecx, eax;
    std::uint16_t flags, es, ds, fs, gs, ip, cs, sp, ss;
};
static_assert(offsetof(DpmiCallStructure, eax) == 28 && offsetof(DpmiCallStructure, flags) == 32 &&
                  offsetof(DpmiCallStructure, ip) == 42 && offsetof(DpmiCallStructure, ss) == 48,
              "the host reads the structure at the offsets of the DPMI interface");

}  // namespace subjsort

extern "C" {
// The doors to BIOS and DOS (Bios.asm).
void CallInterrupt(std::uint32_t number, subjsort::Registers* registers);
void CallFar(std::uint32_t segmentOffset, subjsort::Registers* registers);
std::uint32_t PeekByte(std::uint32_t segment, std::uint32_t offset);
std::uint32_t PeekWord(std::uint32_t segment, std::uint32_t offset);
std::uint32_t PeekDword(std::uint32_t segment, std::uint32_t offset);
void PokeByte(std::uint32_t segment, std::uint32_t offset, std::uint32_t value);
void PokeWord(std::uint32_t segment, std::uint32_t offset, std::uint32_t value);
void PokeCells(std::uint32_t segment, std::uint32_t offset, const std::uint16_t* cells, std::uint32_t count,
               std::uint32_t waitRetrace);
std::uint32_t GuardedCall(void (*body)(void*), void* context, std::uint32_t* savedStack);
[[noreturn]] void GuardLeave(std::uint32_t* savedStack);
void EnterUnrealMode();

// The interrupt handlers (Handlers.asm) and the state they share.
void InstallHandlers();
void RemoveHandlers();
void HookTimer();
void UnhookTimer();
void SpeakerOff();
extern std::uint16_t program_ds;   // the data segment (DS = ES = SS)
extern subjsort::ToneEntry tone_queue[subjsort::kToneEntries];
extern volatile std::uint8_t tone_head, tone_tail, tone_phase, timer_hooked;
extern volatile std::uint8_t break_pending, device_failed, device_condition;

// Called by the fault handlers with the vector the fault came through.
[[noreturn]] void HandleFault(std::uint32_t vector);

// The DPMI client (Dpmi.asm): set when the program runs in protected mode
// through a DPMI host; then memory comes from the host.
extern volatile std::uint8_t dpmi_client;
extern std::uint16_t program_psp;   // the program segment prefix, a real-mode segment
extern std::uint16_t memory_top;    // the end of the program's memory block (paragraph)
std::uint32_t DpmiLargestFree();
std::uint32_t DpmiAllocate(std::uint32_t bytes, std::uint32_t* handle);
void DpmiFree(std::uint32_t handle);
void DpmiRelease();
void DpmiIdle();   // the processor halted in real mode until an interrupt
}
