// Guard.cpp - the host's non-local exit: the hosted exception guard.
#include "platform/hosted/ExceptionGuard.h"
#include "platform/posix/Machine.h"

namespace subjsort {

bool HostPlatform::RunGuarded(Body body, void* context) { return hosted::RunGuarded(body, context); }

void HostPlatform::LeaveGuarded() { hosted::LeaveGuarded(); }

}  // namespace subjsort
