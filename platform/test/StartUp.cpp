// StartUp.cpp - the test double's making and ending, and the moments a test may act at.
#include "platform/test/Machine.h"

namespace subjsort::test {

TestPlatform::TestPlatform(int columns, int rows)
    : screen(columns, rows), columns_(columns), rows_(rows) {}

TestPlatform::~TestPlatform() { GiveBackAll(); }

void TestPlatform::At(Moment moment) {
    if (onMoment) onMoment(*this, moment);
}

}  // namespace subjsort::test
