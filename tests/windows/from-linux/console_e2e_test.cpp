// console_e2e_test.cpp - the real Windows program under Wine in a real terminal (tmux): screen, keys, Ctrl+C, bell.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/tmux_pane.h"
#include "tests/windows/wine_support.h"

namespace subjsort::wine_test {
namespace {

using shell_test::ExpectRow;

// A tmux pane with a plain shell in a scratch folder, with the Wine prefix
// in its environment (the tmux server does not pass the test's on). Wine
// shows attribute 7 in the terminal's default colours; they count as light
// grey on black (37 on 40).
class WineSession : public shell_test::TmuxPane {
public:
    WineSession() : TmuxPane(Setup{"subjsort-wine-", 37, 40, 15}) {}
    ~WineSession() { Stop(); }

    std::string Path(const std::string& name) const { return scratch_.Path(name); }

    bool Start() {
        return StartIn(scratch_.path(), " WINEPREFIX=" + kWinePrefix +
                                            " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=");
    }
    // The shell command that runs the Windows program in the pane, its
    // process id left in the file `pid`.
    static std::string Program() { return "sh -c 'echo $$ > pid; exec wine " + kWindowsProgram + "'"; }

    std::vector<shell_test::PaneCell> Cells(int row) const {
        std::vector<shell_test::PaneCell> cells = TmuxPane::Cells(row);
        // The capture leaves out the blanks at a row's end that are in the
        // terminal's default colours, as Wine draws attribute 7.
        cells.resize(80, shell_test::PaneCell{" ", 37, 40});
        return cells;
    }
    // The program's process, while it runs: its processor time so far in
    // clock ticks, or -1 when it is gone.
    long ProcessorTicks() const {
        std::string stat = ReadFile("/proc/" + std::to_string(std::atoi(ReadFile(Path("pid")).c_str())) + "/stat");
        if (stat.empty()) return -1;
        std::stringstream fields(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> field;
        for (std::string item; fields >> item;) field.push_back(item);
        if (field.size() <= 12) return -1;
        return std::stol(field[11]) + std::stol(field[12]);   // user and system time
    }

private:
    Scratch scratch_;
};

class WineConsole : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.Start()); }
    WineSession session;
};

TEST_F(WineConsole, NormalRunShowsBannerAndGivesTerminalBack) {
    WriteFile(session.Path("SUBJ.TXT"), "b\r\na\r\nc\r\n");
    session.Run("stty -g > before; " + WineSession::Program() + "; echo rc-$?; stty -g > after");
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding("rc-0") > 0; }));
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(3) == "$"; }));
    // Cleared in light grey on black, the banner's 28 cells in bright white on blue.
    ExpectRow(session.Cells(1), kBanner, 97, 44);
    for (int row = 4; row <= 25; ++row) ExpectRow(session.Cells(row), "", 37, 40);
    // The program left its cursor at the start of row 2, shown again.
    EXPECT_EQ(session.Text(2), "rc-0");
    EXPECT_TRUE(session.CursorShown());
    EXPECT_EQ(ReadFile(session.Path("before")), ReadFile(session.Path("after")));
    EXPECT_EQ(ReadFile(session.Path("SUBJ.WRK")), "c\r\nb\r\na\r\n");
    EXPECT_EQ(ReadFile(session.Path("bells")), "");
    session.ExpectTerminalUsable();
}

TEST_F(WineConsole, RefusalBeepsThenWritesMessage) {
    WriteFile(session.Path("SUBJ.TXT"), "");
    session.Run(WineSession::Program() + "; echo rc-$?");
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding("rc-0") > 0; }));
    ExpectRow(session.Cells(1), kBanner, 97, 44);
    ExpectRow(session.Cells(2), "File SUBJ.TXT contains no information!", 97, 44);
    EXPECT_EQ(session.Text(3), "rc-0");
    EXPECT_TRUE(session.WaitFor([&] { return ReadFile(session.Path("bells")) == "bell\n"; }, 3))
        << "bells: " << ReadFile(session.Path("bells"));
    EXPECT_FALSE(Exists(session.Path("SUBJ.WRK")));
    EXPECT_TRUE(session.CursorShown());
    session.ExpectTerminalUsable();
}

TEST_F(WineConsole, CtrlCDuringRefusalBeepEndsWithoutMessage) {
    WriteFile(session.Path("SUBJ.TXT"), "");
    session.Run("stty -g > before; " + WineSession::Program() + "; echo rc-$?; stty -g > after");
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

TEST_F(WineConsole, TrapWaitsForKeyWithoutSpinningThenReports) {
    WriteFile(session.Path("SUBJ.TXT"), "b\na\nc\n");
    session.Run("stty -g > before; " + WineSession::Program() + "; s=$?; echo; echo rc-$s; stty -g > after");
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(3) == "Press any key to continue..."; }));
    ExpectRow(session.Cells(1), kBanner, 97, 44);
    ExpectRow(session.Cells(2), "The program caused an Error 62 !", 97, 44);
    ExpectRow(session.Cells(3), "Press any key to continue...", 97, 44);
    EXPECT_FALSE(session.CursorShown());

    // Ctrl+C does not end the wait, and the wait sleeps: over 400 ms the
    // program used next to no processor time.
    long before = session.ProcessorTicks();
    ASSERT_GE(before, 0);
    session.Key("C-c");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    long after = session.ProcessorTicks();
    ASSERT_GE(after, 0) << "the program ended on Ctrl+C";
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

// Keys that end the wait whole: no part of them reaches the shell after.
class WineKeys : public WineConsole, public ::testing::WithParamInterface<const char*> {};

TEST_P(WineKeys, EndTrapWaitWhole) {
    WriteFile(session.Path("SUBJ.TXT"), "b\na\n");
    session.Run(WineSession::Program() + "; s=$?; echo; echo rc-$s");
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(3) == "Press any key to continue..."; }));
    session.Key(GetParam());
    ASSERT_TRUE(session.WaitFor([&] { return session.RowHolding("rc-0") > 0; }));
    ASSERT_TRUE(session.WaitFor([&] { return session.Text(7) == "$"; }));
    EXPECT_EQ(session.RowHolding("~"), 0);
    EXPECT_EQ(session.RowHolding("[A"), 0);
    EXPECT_EQ(session.RowHolding("OP"), 0);
    session.ExpectTerminalUsable();
}

INSTANTIATE_TEST_SUITE_P(Keys, WineKeys, ::testing::Values("Up", "F1", "PageDown", "M-x"),
                         [](const auto& test) {
                             std::string name = test.param;
                             return name == "M-x" ? std::string("AltX") : name;
                         });

// The host's own tests that need a console (cells read back, modes,
// input records, Ctrl+C) run in the pane, where Wine gives them one.
TEST_F(WineConsole, HostTestsThatNeedAConsolePassInOne) {
    session.Run("wine " + kWindowsTests +
                " --gtest_filter=WindowsConsoleHost.* --gtest_output=xml:host.xml; echo $? > host.rc");
    ASSERT_TRUE(session.WaitFor([&] { return !ReadFile(session.Path("host.rc")).empty(); }, 60));
    std::string report = ReadFile(session.Path("host.xml"));
    auto count = [&](const std::string& text) {
        std::size_t found = 0;
        for (std::size_t at = report.find(text); at != std::string::npos; at = report.find(text, at + 1)) ++found;
        return found;
    };
    EXPECT_GE(count("<testcase "), 5u) << report;
    EXPECT_EQ(count("result=\"completed\""), count("<testcase ")) << report;   // none skipped
    EXPECT_EQ(count("<failure"), 0u) << report;
    EXPECT_EQ(ReadFile(session.Path("host.rc")), "0\n");
}

}  // namespace
}  // namespace subjsort::wine_test
