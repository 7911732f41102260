// terminal_e2e_test.cpp - the real binary in a real terminal (tmux), and with no terminal at all.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tmux_pane.h"

namespace {

const std::string kBinary = SUBJSORT_BINARY;
const std::string kBanner = "SORTING SUBJ.TXT TO SUBJ.WRK";

using subjsort::shell_test::ExpectRow;
using subjsort::shell_test::Quote;
using subjsort::shell_test::ReadFile;
using subjsort::shell_test::Shell;
using subjsort::shell_test::WriteFile;

bool HaveTmux() {
    int status = -1;
    Shell("command -v tmux >/dev/null 2>&1", &status);
    return status == 0;
}

// A tmux pane with a plain shell in a temporary directory; colours left
// at the terminal's defaults count as -1.
class TmuxSession : public subjsort::shell_test::TmuxPane {
public:
    TmuxSession() : TmuxPane(Setup{"subjsort-e2e-", -1, -1, 10}) {
        char pattern[] = "/tmp/subjsort-e2e-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    ~TmuxSession() {
        Stop();
        Shell("rm -rf " + Quote(dir_));
    }

    const std::string& dir() const { return dir_; }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    bool Start() { return StartIn(dir_, "", "rm -rf " + Quote(dir_) + "; "); }
    bool ProgramRunning() const { return Format("#{pane_current_command}") == "subjsort"; }

private:
    std::string dir_;
};

class TerminalEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(session.Start());
    }
    TmuxSession session;
};

TEST_F(TerminalEndToEnd, NormalRunShowsBannerAndLeavesTerminalUsable) {
    WriteFile(session.Path("SUBJ.TXT"), "b\r\na\r\nc\r\n");
    session.Run("stty -g > before; " + kBinary + "; echo rc-$?; stty -g > after");
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding("rc-0") > 0; }));
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(3) == "$"; }));
    // Cleared in light grey on black, the banner's 28 cells in bright white on blue.
    ExpectRow(session.Cells(1), kBanner, 97, 44);
    for (int row = 4; row <= 25; ++row) ExpectRow(session.Cells(row), "", 37, 40);
    // The program left its cursor at the start of row 2.
    EXPECT_EQ(session.Text(2), "rc-0");
    EXPECT_TRUE(session.CursorShown());
    EXPECT_EQ(ReadFile(session.Path("before")), ReadFile(session.Path("after")));
    EXPECT_EQ(ReadFile(session.Path("SUBJ.WRK")), "c\r\nb\r\na\r\n");
    session.ExpectTerminalUsable();
}

TEST_F(TerminalEndToEnd, RefusalBeepsThenWritesMessage) {
    WriteFile(session.Path("SUBJ.TXT"), "");
    session.Run(kBinary + "; echo rc-$?");
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding("rc-0") > 0; }));
    ExpectRow(session.Cells(1), kBanner, 97, 44);
    ExpectRow(session.Cells(2), "File SUBJ.TXT contains no information!", 97, 44);
    EXPECT_EQ(session.Text(3), "rc-0");
    EXPECT_TRUE(session.WaitFor([&] { return ReadFile(session.Path("bells")) == "bell\n"; }, 2))
        << "bells: " << ReadFile(session.Path("bells"));
    EXPECT_TRUE(session.CursorShown());
    session.ExpectTerminalUsable();
}

TEST_F(TerminalEndToEnd, CtrlCDuringRefusalBeepEndsWithoutMessage) {
    WriteFile(session.Path("SUBJ.TXT"), "");
    session.Run("stty -g > before; " + kBinary + "; echo rc-$?; stty -g > after");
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

TEST_F(TerminalEndToEnd, TrapWaitsForKeyThenReports) {
    WriteFile(session.Path("SUBJ.TXT"), "b\na\nc\n");
    session.Run("stty -g > before; sh -c 'echo $$ > pid; exec " + kBinary +
                "'; s=$?; echo; echo rc-$s; stty -g > after");
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(3) == "Press any key to continue..."; }));
    ExpectRow(session.Cells(1), kBanner, 97, 44);
    ExpectRow(session.Cells(2), "The program caused an Error 62 !", 97, 44);
    ExpectRow(session.Cells(3), "Press any key to continue...", 97, 44);
    EXPECT_TRUE(session.ProgramRunning());
    EXPECT_FALSE(session.CursorShown());

    // Ctrl+C does not end the wait.
    session.Key("C-c");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(session.ProgramRunning());
    EXPECT_EQ(session.Text(5), "");
    // The wait sleeps: over those 400 ms the program used next to no processor time.
    std::string stat = ReadFile("/proc/" + std::to_string(std::atoi(ReadFile(session.Path("pid")).c_str())) + "/stat");
    std::stringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> field;
    for (std::string item; fields >> item;) field.push_back(item);
    ASSERT_GT(field.size(), 12u);
    long used = std::stol(field[11]) + std::stol(field[12]);   // user and system clock ticks
    EXPECT_LT(used * 1000 / sysconf(_SC_CLK_TCK), 100) << "milliseconds of processor time";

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

TEST_F(TerminalEndToEnd, ArrowKeyEndsTrapWaitWhole) {
    WriteFile(session.Path("SUBJ.TXT"), "b\na\n");
    session.Run(kBinary + "; s=$?; echo; echo rc-$s");
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(3) == "Press any key to continue..."; }));
    session.Key("Up");
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding("rc-0") > 0; }));
    // No byte of the key's sequence reached the shell.
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(7) == "$"; }));
    EXPECT_EQ(session.RowHolding("[A"), 0);
    session.ExpectTerminalUsable();
}

struct SignalCase {
    const char* name;
    int number;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminalSignals : public TerminalEndToEnd, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(TerminalSignals, LeaveTerminalUsable) {
    const SignalCase& c = GetParam();
    WriteFile(session.Path("SUBJ.TXT"), "b\na\nc\n");
    session.Run("stty -g > before; sh -c 'echo $$ > pid; exec " + kBinary + "'; s=$?; echo; echo rc-$s; stty -g > after");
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

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignals,
                         ::testing::Values(SignalCase{"Term", SIGTERM}, SignalCase{"Hangup", SIGHUP},
                                           SignalCase{"Segv", SIGSEGV}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(TerminalEndToEnd, CtrlZAndFgBringScreenAndRawModeBack) {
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
    char pattern[] = "/tmp/subjsort-batch-XXXXXX";
    std::string dir = mkdtemp(pattern);
    WriteFile(dir + "/SUBJ.TXT", c.input);
    // A session of its own has no controlling terminal; a hang would be cut off.
    std::string out = Shell("cd " + Quote(dir) + " && setsid -w timeout 20 " + kBinary +
                                " < /dev/null 2> err; echo rc-$?",
                            &status);
    EXPECT_EQ(out, "rc-0\n");
    EXPECT_EQ(ReadFile(dir + "/err"), c.log);
    if (c.workFile == nullptr)
        EXPECT_NE(access((dir + "/SUBJ.WRK").c_str(), F_OK), 0);
    else
        EXPECT_EQ(ReadFile(dir + "/SUBJ.WRK"), c.workFile);
    Shell("rm -rf " + Quote(dir));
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
