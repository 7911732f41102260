// Guard.cpp - the test double's non-local exit: the hosted exception guard.
#include "platform/hosted/ExceptionGuard.h"
#include "platform/test/Machine.h"

namespace subjsort::test {

bool TestPlatform::RunGuarded(Body body, void* context) { return hosted::RunGuarded(body, context); }

void TestPlatform::LeaveGuarded() { hosted::LeaveGuarded(); }

}  // namespace subjsort::test
