// Keyboard.cpp - the test double's keyboard: a script of keystrokes.
#include <cstdio>
#include <cstdlib>

#include "platform/test/Machine.h"

namespace subjsort::test {

bool TestPlatform::TakeKeystroke() {
    At(Moment::TakeKeystroke);
    if (keystrokes.empty()) return false;
    keystrokes.pop_front();
    ++keysTaken;
    return true;
}

void TestPlatform::WaitForKeystroke() {
    At(Moment::WaitKey);
    // A scripted keyboard that never gives the key the program waits for
    // would hang the test: stop loudly instead.
    if (keystrokes.empty() && keyboardPresent && ++idleWaits > 1000) {
        std::fputs("test keyboard: the program waits for a key the script never gives\n", stderr);
        std::abort();
    }
}

}  // namespace subjsort::test
