// ExceptionGuard.cpp - the guarded run and its exit, by throwing and catching.
#include "platform/hosted/ExceptionGuard.h"

namespace subjsort::hosted {

namespace {
// Thrown by LeaveGuarded and caught by RunGuarded.
struct LeaveSignal {};
}  // namespace

bool RunGuarded(Platform::Body body, void* context) {
    try {
        body(context);
        return true;
    } catch (const LeaveSignal&) {
        return false;
    }
}

void LeaveGuarded() { throw LeaveSignal{}; }

}  // namespace subjsort::hosted
