// Guard.cpp - the non-local exit: a guarded call leaves by restoring its saved registers and stack pointer.
#include "platform/dos/Machine.h"

namespace subjsort {

namespace {

constexpr int kMaxDepth = 4;
std::uint32_t savedStacks[kMaxDepth];
int depth = 0;

}  // namespace

bool DosPlatform::RunGuarded(Body body, void* context) {
    if (depth == kMaxDepth) {
        body(context);
        return true;
    }
    int mine = depth++;
    bool returned = GuardedCall(body, context, &savedStacks[mine]) != 0;
    depth = mine;
    return returned;
}

void DosPlatform::LeaveGuarded() {
    if (depth == 0) {
        // Nothing to leave to: end the program here, with everything given back.
        Finish();
        Registers registers;
        registers.eax = 0x4C00;
        CallInterrupt(0x21, &registers);
    }
    GuardLeave(&savedStacks[depth - 1]);
}

}  // namespace subjsort
