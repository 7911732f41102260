// runtime_test.cpp - the run-time's error and exit machinery with handlers of the test's own, apart from the program.
#include <gtest/gtest.h>

#include <string>

#include "platform/test/Machine.h"
#include "services/Host.h"
#include "services/runtime/RunTime.h"
#include "services/strings/StringSpace.h"

namespace subjsort {
namespace {

using test::TestPlatform;

// What the handlers and bodies did, in order, and the error state each
// handler saw.
std::string journal;

void Note(const char* what) {
    if (!journal.empty()) journal += ' ';
    journal += what;
    journal += '(' + std::to_string(ErrorNumber()) + '@' + std::to_string(ErrorLocation()) +
               (HandlerActive() ? ",active)" : ")");
}

void QuietTrap() { Note("trap"); }
void DisarmingTrap() {
    Note("trap");
    DisarmErrorTrap();   // inside the trap: the fatal report, never back here
    Note("after-disarm");
}
void FailingTrap() {
    Note("trap");
    RaiseError(14, 1221);
    Note("after-raise");
}
void Report() { Note("report"); }
void End() { Note("end"); }

void RaiseSixtyTwo() {
    RaiseError(62, 881);
    Note("after-raise");
}
void RaiseZero() { RaiseError(0, 324); }
void RaiseUntrapped() { RaiseError(241, 1086); }
void Ends() {
    EndProgram();
    Note("after-end");
}
void Returns() { Note("body"); }

struct RunCase {
    const char* name;
    bool arm;
    void (*trap)();
    void (*body)();
    const char* journal;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class RunTimeRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunTimeRun, TakesTheErrorThroughTheInstalledHandlers) {
    const RunCase& c = GetParam();
    TestPlatform platform;
    SetHost(platform);
    ResetErrorTrap();
    InstallProgram(ProgramHandlers{c.trap, &Report, &End});
    if (c.arm) ArmErrorTrap();
    journal.clear();
    RunGuardedProgram(c.body);
    EXPECT_EQ(journal, c.journal);
    EXPECT_FALSE(TrapPending());
    EXPECT_FALSE(HandlerActive());   // the fatal report clears it
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunTimeRun,
    ::testing::Values(
        // The trap runs on a fresh stack; the fatal report follows when it returns.
        RunCase{"TrappedError", true, &QuietTrap, &RaiseSixtyTwo, "trap(62@881,active) report(62@881,active) end(62@881)"},
        RunCase{"ZeroIsFive", true, &QuietTrap, &RaiseZero, "trap(5@324,active) report(5@324,active) end(5@324)"},
        RunCase{"DisarmInsideTrapReports", true, &DisarmingTrap, &RaiseSixtyTwo,
                "trap(62@881,active) report(62@881,active) end(62@881)"},
        // A second error inside the trap: the report, with the new number and location.
        RunCase{"ErrorInsideTrap", true, &FailingTrap, &RaiseSixtyTwo,
                "trap(62@881,active) report(14@1221,active) end(14@1221)"},
        RunCase{"UntrappedNumber", true, &QuietTrap, &RaiseUntrapped, "report(241@1086) end(241@1086)"},
        RunCase{"Disarmed", false, &QuietTrap, &RaiseSixtyTwo, "report(62@881,active) end(62@881)"},
        RunCase{"EndProgram", true, &QuietTrap, &Ends, "end(0@0)"},
        RunCase{"BodyReturns", true, &QuietTrap, &Returns, "body(0@0)"}),
    [](const ::testing::TestParamInfo<RunCase>& each) { return std::string(each.param.name); });

TEST(RunTime, NothingInstalledStillLeavesTheGuard) {
    TestPlatform platform;
    SetHost(platform);
    ResetErrorTrap();
    ArmErrorTrap();
    journal.clear();
    RunGuardedProgram(&RaiseSixtyTwo);
    EXPECT_EQ(journal, "");
    EXPECT_EQ(ErrorNumber(), 62);
    EXPECT_FALSE(TrapPending());
}

TEST(RunTime, RaiseReleasesTheStatementsTemporaries) {
    TestPlatform platform;
    SetHost(platform);
    ResetErrorTrap();
    ASSERT_TRUE(StartStringSpace());
    const std::uint32_t before = ExamineStringSpace().liveStrings;
    static std::uint32_t liveInTrap;
    liveInTrap = 0;
    InstallProgram(ProgramHandlers{[] { liveInTrap = ExamineStringSpace().liveStrings; }, nullptr, nullptr});
    ArmErrorTrap();
    RunGuardedProgram([] {
        KeepTemporary(MakeString(3, 100));
        KeepTemporary(MakeString(5, 101));
        RaiseError(62, 881);
    });
    EXPECT_EQ(liveInTrap, before);
    EXPECT_EQ(ExamineStringSpace().liveStrings, before);
}

}  // namespace
}  // namespace subjsort
