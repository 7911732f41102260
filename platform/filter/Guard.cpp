// Guard.cpp - the filter host's non-local exit: the hosted exception guard.
#include "platform/hosted/ExceptionGuard.h"
#include "platform/filter/Machine.h"

namespace subjsort::filter {

bool FilterPlatform::RunGuarded(Body body, void* context) { return hosted::RunGuarded(body, context); }

void FilterPlatform::LeaveGuarded() { hosted::LeaveGuarded(); }

}  // namespace subjsort::filter
