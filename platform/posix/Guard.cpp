// Guard.cpp - the host's non-local exit: the hosted exception guard.
#include "platform/hosted/ExceptionGuard.h"
#include "platform/posix/Machine.h"

namespace subjsort {

bool PosixPlatform::RunGuarded(Body body, void* context) { return hosted::RunGuarded(body, context); }

void PosixPlatform::LeaveGuarded() { hosted::LeaveGuarded(); }

}  // namespace subjsort
