// smoke_test.cpp - the program runs to its end on the test platform.
#include <gtest/gtest.h>

#include "platform/test/TestPlatform.h"
#include "sorter/Program.h"

TEST(Smoke, ExitStatusIsZero) {
    subjsort::test::TestPlatform platform;
    EXPECT_EQ(subjsort::RunProgram(platform), 0);
}
