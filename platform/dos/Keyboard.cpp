// Keyboard.cpp - keystrokes from the BIOS type-ahead and a key wait that idles the processor.
#include "platform/dos/Machine.h"

namespace subjsort {

namespace {

// What the BIOS keeps for Ctrl+Break: never a key.
constexpr std::uint32_t kBreakKeystroke = 0x0000;

}  // namespace

void DosPlatform::StartKeyboard() {
    // The BIOS marks a 101/102-key keyboard in the BIOS data area.
    bool enhanced = (PeekByte(0x40, 0x96) & 0x10) != 0;
    if (switches_.enhancedKeyboard != Switch::Detect) enhanced = switches_.enhancedKeyboard == Switch::Yes;
    enhancedKeyboard_ = enhanced;
    // Giving up the time slice needs a multiplex handler (DOS 3.0 and later).
    std::uint32_t multiplex = PeekDword(0, 0x2F * 4);
    multiplexIdle_ = dosVersion_ >= 0x0300 && multiplex != 0;
}

bool DosPlatform::TakeKeystroke() {
    std::uint32_t service = enhancedKeyboard_ ? 0x10 : 0x00;
    for (;;) {
        Registers peek;
        peek.eax = (service + 1) << 8;
        CallInterrupt(0x16, &peek);
        if (peek.zero()) return false;
        Registers take;
        take.eax = service << 8;
        CallInterrupt(0x16, &take);
        if ((take.eax & 0xFFFF) != kBreakKeystroke) return true;
    }
}

void DosPlatform::WaitForKeystroke() {
    std::uint32_t service = enhancedKeyboard_ ? 0x11 : 0x01;
    for (;;) {
        Registers peek;
        peek.eax = service << 8;
        CallInterrupt(0x16, &peek);
        if (!peek.zero()) {
            if ((peek.eax & 0xFFFF) != kBreakKeystroke) return;
            Registers take;   // a Ctrl+Break left behind: thrown away
            take.eax = (service - 1) << 8;
            CallInterrupt(0x16, &take);
            continue;
        }
        if (multiplexIdle_) {
            Registers idle;
            idle.eax = 0x1680;
            CallInterrupt(0x2F, &idle);
        }
        Halt();
    }
}

}  // namespace subjsort
