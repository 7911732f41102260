// Guard.cpp - the host's non-local exit: the hosted exception guard.
#include "platform/hosted/ExceptionGuard.h"
#include "platform/win32/Machine.h"

namespace subjsort {

bool WindowsPlatform::RunGuarded(Body body, void* context) { return hosted::RunGuarded(body, context); }

void WindowsPlatform::LeaveGuarded() { hosted::LeaveGuarded(); }

}  // namespace subjsort
