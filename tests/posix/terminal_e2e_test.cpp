// terminal_e2e_test.cpp - the Linux program in a real terminal (tmux): signals and job control, which it alone has; and with no terminal at all.
//
// What every program shows in a terminal is in tests/terminal/scenarios_test.cpp,
// run here through the Linux program's launcher.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/terminal/terminal_session.h"

namespace subjsort::terminal_test {

std::vector<Launcher> ProgramsInTerminal() { return {LinuxProgram(SUBJSORT_BINARY)}; }

namespace {

const std::string kBinary = SUBJSORT_BINARY;

using shell_test::ExpectRow;
using shell_test::Quote;
using shell_test::ReadFile;
using shell_test::Shell;
using shell_test::WriteFile;

class LinuxTerminal : public ProgramInTerminal {
protected:
    LinuxTerminal() : ProgramInTerminal(LinuxProgram(kBinary)) {}
};

struct SignalCase {
    const char* name;
    int number;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class LinuxTerminalSignals : public LinuxTerminal, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(LinuxTerminalSignals, LeaveTerminalUsable) {
    const SignalCase& c = GetParam();
    WriteFile(session.Path("SUBJ.TXT"), "b\na\nc\n");
    session.Run("stty -g > before; " + session.Program() + "; s=$?; echo; echo rc-$s; stty -g > after");
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(3) == "Press any key to continue..."; }));
    pid_t program = std::atoi(ReadFile(session.Path("pid")).c_str());
    ASSERT_GT(program, 0);
    ASSERT_EQ(kill(program, c.number), 0);
    std::string status = "rc-" + std::to_string(128 + c.number);
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding(status) > 0; }));
    EXPECT_TRUE(session.CursorShown());
    EXPECT_TRUE(session.WaitFor([&] { return !ReadFile(session.Path("after")).empty(); }));
    EXPECT_EQ(ReadFile(session.Path("before")), ReadFile(session.Path("after")));
    session.ExpectTerminalUsable();
}

INSTANTIATE_TEST_SUITE_P(Signals, LinuxTerminalSignals,
                         ::testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Hangup", SIGHUP},
                                           SignalCase{"Segv", SIGSEGV}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(LinuxTerminal, CtrlZAndFgBringScreenAndRawModeBack) {
    WriteFile(session.Path("SUBJ.TXT"), "b\na\nc\n");
    session.Run("stty -g > before");
    session.Run(kBinary);
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(3) == "Press any key to continue..."; }));
    session.Key("C-z");
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding("Stopped") > 0 && !session.ProgramRunning(); }));
    EXPECT_TRUE(session.CursorShown());
    // While stopped, the shell has the terminal in its own mode.
    session.Run("stty -g > stopped");
    ASSERT_TRUE(session.WaitFor([&] { return !ReadFile(session.Path("stopped")).empty(); }));
    EXPECT_EQ(ReadFile(session.Path("before")), ReadFile(session.Path("stopped")));

    session.Run("fg");
    // The whole screen comes back: the shell's lines are gone again.
    ASSERT_TRUE(session.WaitFor([&] {
        return session.ProgramRunning() && session.Text(4).empty() && session.RowHolding("Stopped") == 0 &&
               session.Text(3) == "Press any key to continue...";
    }));
    ExpectRow(session.Cells(1), kBanner, 97, 44);
    ExpectRow(session.Cells(2), "The program caused an Error 62 !", 97, 44);
    EXPECT_FALSE(session.CursorShown());

    session.Type("x");   // raw mode again: one key, no Enter, ends the wait
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(5).rfind("Error 62 at pgm-ctr: 881", 0) == 0; }));
    ASSERT_TRUE(session.WaitFor([&] { return !session.ProgramRunning(); }));
    session.Key("Enter");
    session.Run("stty -g > after");
    ASSERT_TRUE(session.WaitFor([&] { return !ReadFile(session.Path("after")).empty(); }));
    EXPECT_EQ(ReadFile(session.Path("before")), ReadFile(session.Path("after")));
    session.ExpectTerminalUsable();
}

// --- No terminal at all (as under cron or CI) ---------------------------------------

struct BatchCase {
    const char* name;
    std::string input;
    std::string log;        // standard error
    const char* workFile;   // nullptr: not created
};

void PrintTo(const BatchCase& c, std::ostream* os) { *os << c.name; }

class NoTerminal : public ::testing::TestWithParam<BatchCase> {};

TEST_P(NoTerminal, DoesWholeJobAndLogsScreenText) {
    const BatchCase& c = GetParam();
    int status = -1;
    Shell("command -v setsid >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "setsid is not installed";
    shell_test::Scratch scratch("subjsort-batch-");
    const std::string& dir = scratch.path();
    WriteFile(dir + "/SUBJ.TXT", c.input);
    // A session of its own has no controlling terminal; a hang would be cut off.
    std::string out = Shell("cd " + Quote(dir) + " && setsid -w timeout 20 " + kBinary +
                                " < /dev/null 2> err; echo rc-$?",
                            &status);
    EXPECT_EQ(out, "rc-0\n");
    EXPECT_EQ(ReadFile(dir + "/err"), c.log);
    if (c.workFile == nullptr)
        EXPECT_FALSE(shell_test::Exists(dir + "/SUBJ.WRK"));
    else
        EXPECT_EQ(ReadFile(dir + "/SUBJ.WRK"), c.workFile);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NoTerminal,
    // A run that shows only the banner has nothing to tell: a nightly job stays quiet.
    ::testing::Values(BatchCase{"NormalRunWritesNothing", "b\r\na\r\nc\r\n", "", "c\r\nb\r\na\r\n"},
                      BatchCase{"LastLineWithoutLineEndIsDroppedQuietly", "b\r\na\r\nc", "", "b\r\na\r\n"},
                      BatchCase{"Refusal", "", kBanner + "\nFile SUBJ.TXT contains no information!\n", nullptr},
                      BatchCase{"TooManyLines", std::string(32768, '\n'),
                                kBanner + "\nSorry, your .MAP file has too many lines for this program to handle.\n",
                                nullptr},
                      BatchCase{"TrapDoesNotWait", "b\na\nc\n",
                                kBanner +
                                    "\nThe program caused an Error 62 !\nPress any key to continue...\n"
                                    "Error 62 at pgm-ctr: 881\n",
                                nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace subjsort::terminal_test
