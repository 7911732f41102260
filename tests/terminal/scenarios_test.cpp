// scenarios_test.cpp - what every program shows and does in a real terminal (tmux): screen, keys, Ctrl+C, bell.
//
// Each scenario runs once for every launcher of the test program it is
// built into (ProgramsInTerminal()); those of one program alone stay in
// that program's own tests.
#include <unistd.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

#include "tests/terminal/terminal_session.h"

namespace subjsort::terminal_test {
namespace {

using shell_test::ExpectRow;
using shell_test::Exists;
using shell_test::ReadFile;
using shell_test::WriteFile;

class TerminalEndToEnd : public ProgramInTerminal, public ::testing::WithParamInterface<Launcher> {
protected:
    TerminalEndToEnd() : ProgramInTerminal(GetParam()) {}
};

TEST_P(TerminalEndToEnd, NormalRunShowsBannerAndGivesTerminalBack) {
    WriteFile(session.Path("SUBJ.TXT"), "b\r\na\r\nc\r\n");
    session.Run("stty -g > before; " + session.Program() + "; echo rc-$?; stty -g > after");
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding("rc-0") > 0; }));
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(3) == "$"; }));
    // Cleared in light grey on black, the banner's 28 cells in bright white on blue.
    ExpectRow(session.Cells(1), kBanner, 97, 44);
    for (int row = 4; row <= 25; ++row) ExpectRow(session.Cells(row), "", 37, 40);
    // The program left its cursor at the start of row 2, shown again.
    EXPECT_EQ(session.Text(2), "rc-0");
    EXPECT_TRUE(session.CursorShown());
    EXPECT_TRUE(session.WaitFor([&] { return !ReadFile(session.Path("after")).empty(); }));
    EXPECT_EQ(ReadFile(session.Path("before")), ReadFile(session.Path("after")));
    EXPECT_EQ(ReadFile(session.Path("SUBJ.WRK")), "c\r\nb\r\na\r\n");
    EXPECT_EQ(ReadFile(session.Path("bells")), "");
    session.ExpectTerminalUsable();
}

TEST_P(TerminalEndToEnd, RefusalBeepsThenWritesMessage) {
    WriteFile(session.Path("SUBJ.TXT"), "");
    session.Run(session.Program() + "; echo rc-$?");
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding("rc-0") > 0; }));
    ExpectRow(session.Cells(1), kBanner, 97, 44);
    ExpectRow(session.Cells(2), "File SUBJ.TXT contains no information!", 97, 44);
    EXPECT_EQ(session.Text(3), "rc-0");
    EXPECT_TRUE(session.WaitFor([&] { return ReadFile(session.Path("bells")) == "bell\n"; },
                                session.launcher().bellSeconds))
        << "bells: " << ReadFile(session.Path("bells"));
    EXPECT_FALSE(Exists(session.Path("SUBJ.WRK")));
    EXPECT_TRUE(session.CursorShown());
    session.ExpectTerminalUsable();
}

TEST_P(TerminalEndToEnd, CtrlCDuringRefusalBeepEndsWithoutMessage) {
    WriteFile(session.Path("SUBJ.TXT"), "");
    session.Run("stty -g > before; " + session.Program() + "; echo rc-$?; stty -g > after");
    // The beep and its wait take about half a second after the banner.
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(1) == kBanner; }));
    session.Key("C-c");
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding("rc-0") > 0; }));
    EXPECT_EQ(session.RowHolding("contains no information"), 0);
    EXPECT_EQ(session.Text(2), "rc-0");
    EXPECT_TRUE(session.CursorShown());
    EXPECT_TRUE(session.WaitFor([&] { return !ReadFile(session.Path("after")).empty(); }));
    EXPECT_EQ(ReadFile(session.Path("before")), ReadFile(session.Path("after")));
    session.ExpectTerminalUsable();
}

TEST_P(TerminalEndToEnd, TrapWaitsForKeyWithoutSpinningThenReports) {
    WriteFile(session.Path("SUBJ.TXT"), "b\na\nc\n");
    session.Run("stty -g > before; " + session.Program() + "; s=$?; echo; echo rc-$s; stty -g > after");
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(3) == "Press any key to continue..."; }));
    ExpectRow(session.Cells(1), kBanner, 97, 44);
    ExpectRow(session.Cells(2), "The program caused an Error 62 !", 97, 44);
    ExpectRow(session.Cells(3), "Press any key to continue...", 97, 44);
    EXPECT_TRUE(session.ProgramRunning());
    EXPECT_FALSE(session.CursorShown());

    // Ctrl+C does not end the wait, and the wait sleeps: over 400 ms the
    // program used next to no processor time.
    long before = session.ProcessorTicks();
    ASSERT_GE(before, 0);
    session.Key("C-c");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    long after = session.ProcessorTicks();
    ASSERT_GE(after, 0) << "the program ended on Ctrl+C";
    EXPECT_TRUE(session.ProgramRunning());
    EXPECT_LT((after - before) * 1000 / sysconf(_SC_CLK_TCK), 100) << "milliseconds of processor time";
    EXPECT_EQ(session.Text(5), "");

    session.Type("x");
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding("rc-0") > 0; }));
    ExpectRow(session.Cells(4), "", 37, 40);
    ExpectRow(session.Cells(5), "Error 62 at pgm-ctr: 881", 37, 40, 24);
    EXPECT_EQ(session.Text(5), "Error 62 at pgm-ctr: 881");
    EXPECT_EQ(session.Text(6), "rc-0");
    EXPECT_EQ(session.RowHolding("x"), 0);   // the key was taken, not passed on
    EXPECT_TRUE(session.CursorShown());
    EXPECT_TRUE(session.WaitFor([&] { return !ReadFile(session.Path("after")).empty(); }));
    EXPECT_EQ(ReadFile(session.Path("before")), ReadFile(session.Path("after")));
    session.ExpectTerminalUsable();
}

INSTANTIATE_TEST_SUITE_P(Programs, TerminalEndToEnd, ::testing::ValuesIn(ProgramsInTerminal()),
                         [](const auto& test) { return test.param.name; });

// Keys that end the wait whole: no byte of their sequences reaches the shell after.
struct KeyCase {
    const char* name;   // in the tests' names
    const char* key;    // as tmux sends it
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class TerminalKeys : public ProgramInTerminal, public ::testing::WithParamInterface<std::tuple<Launcher, KeyCase>> {
protected:
    TerminalKeys() : ProgramInTerminal(std::get<0>(GetParam())) {}
};

TEST_P(TerminalKeys, EndTrapWaitWhole) {
    WriteFile(session.Path("SUBJ.TXT"), "b\na\n");
    session.Run(session.Program() + "; s=$?; echo; echo rc-$s");
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(3) == "Press any key to continue..."; }));
    session.Key(std::get<1>(GetParam()).key);
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding("rc-0") > 0; }));
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(7) == "$"; }));
    EXPECT_EQ(session.RowHolding("~"), 0);
    EXPECT_EQ(session.RowHolding("[A"), 0);
    EXPECT_EQ(session.RowHolding("OP"), 0);
    session.ExpectTerminalUsable();
}

INSTANTIATE_TEST_SUITE_P(Programs, TerminalKeys,
                         ::testing::Combine(::testing::ValuesIn(ProgramsInTerminal()),
                                            ::testing::Values(KeyCase{"Up", "Up"}, KeyCase{"F1", "F1"},
                                                              KeyCase{"PageDown", "PageDown"},
                                                              KeyCase{"AltX", "M-x"})),
                         [](const auto& test) {
                             return std::get<0>(test.param).name + "_" + std::get<1>(test.param).name;
                         });

}  // namespace
}  // namespace subjsort::terminal_test
