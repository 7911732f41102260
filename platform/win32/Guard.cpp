// Guard.cpp - the non-local exit: a C++ exception thrown by LeaveGuarded and caught by RunGuarded.
#include "platform/win32/Machine.h"

namespace subjsort {

namespace {

struct LeaveSignal {};

}  // namespace

bool WindowsPlatform::RunGuarded(Body body, void* context) {
    try {
        body(context);
        return true;
    } catch (const LeaveSignal&) {
        return false;
    }
}

void WindowsPlatform::LeaveGuarded() { throw LeaveSignal{}; }

}  // namespace subjsort
