// terminal_session.h - a program under test in a real terminal (tmux), started the way its launcher says.
//
// The scenarios in scenarios_test.cpp run in every test program that holds
// them, through the launchers that program names in ProgramsInTerminal():
// the POSIX tests run the Linux program directly, the Windows program's
// Linux-side tests run subjsort.exe under Wine.
#pragma once

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/shell_support.h"
#include "tests/terminal/tmux_pane.h"

namespace subjsort::terminal_test {

const std::string kBanner = "SORTING SUBJ.TXT TO SUBJ.WRK";

// How one program is started in a pane and what the pane shows of it.
struct Launcher {
    std::string name;          // in the tests' names
    std::string program;       // the shell command that runs it in the pane's folder
    std::string environment;   // " NAME=value" words the pane's shell needs for it
    std::string command;       // the pane's current command while it runs
    // The colours a cell in the terminal's default ones counts as. Where the
    // program paints every cell itself, -1 lets a cell it left fail the checks.
    int plainForeground;
    int plainBackground;
    double waitSeconds;        // how long the start, a screen or a file is waited for
    double bellSeconds;        // how long the bell of a refusal is waited for
    bool tmuxRequired;         // false: with no tmux installed the tests are skipped
};

inline void PrintTo(const Launcher& launcher, std::ostream* os) { *os << launcher.name; }

// The Linux program, started directly by the pane's shell. It paints every
// cell itself: a cell in the terminal's default colours counts as -1.
inline Launcher LinuxProgram(const std::string& binary) {
    return Launcher{.name = "Linux",
                    .program = binary,
                    .environment = "",
                    .command = "subjsort",
                    .plainForeground = -1,
                    .plainBackground = -1,
                    .waitSeconds = 10,
                    .bellSeconds = 2,
                    .tmuxRequired = false};
}

// The Windows program under Wine, with the Wine prefix in the pane's
// environment (the tmux server does not pass the test's on). Wine shows
// attribute 7 in the terminal's default colours: they count as light grey
// on black (37 on 40).
inline Launcher WindowsProgram(const std::string& program, const std::string& winePrefix) {
    return Launcher{.name = "Windows",
                    .program = "wine " + program,
                    .environment = " WINEPREFIX=" + winePrefix + " WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=",
                    .command = "subjsort.exe",
                    .plainForeground = 37,
                    .plainBackground = 40,
                    .waitSeconds = 15,
                    .bellSeconds = 3,
                    .tmuxRequired = true};
}

// The launchers of this test program, one for each program it tests.
std::vector<Launcher> ProgramsInTerminal();

// A tmux pane with a plain shell in a scratch folder of its own, and the
// program's launcher. Every bell the pane rings adds a line to `bells`.
class TerminalSession : public shell_test::TmuxPane {
public:
    explicit TerminalSession(const Launcher& launcher)
        : TmuxPane(Setup{"subjsort-" + launcher.name + "-", launcher.plainForeground, launcher.plainBackground,
                         launcher.waitSeconds}),
          launcher_(launcher),
          scratch_("subjsort-e2e-") {}
    ~TerminalSession() { Stop(); }

    const Launcher& launcher() const { return launcher_; }
    std::string Path(const std::string& name) const { return scratch_.Path(name); }

    bool Start() {
        return StartIn(scratch_.path(), launcher_.environment, "rm -rf " + shell_test::Quote(scratch_.path()) + "; ");
    }
    // The shell command that runs the program in the pane, its process id
    // left in the file `pid`.
    std::string Program() const { return "sh -c 'echo $$ > pid; exec " + launcher_.program + "'"; }
    bool ProgramRunning() const { return Format("#{pane_current_command}") == launcher_.command; }

    // Row (from 1) as 80 cells. The capture leaves out the blanks at a row's
    // end that are in the terminal's default colours; they count as those.
    std::vector<shell_test::PaneCell> Cells(int row) const {
        std::vector<shell_test::PaneCell> cells = TmuxPane::Cells(row);
        if (cells.size() < 80)
            cells.resize(80, shell_test::PaneCell{" ", launcher_.plainForeground, launcher_.plainBackground});
        return cells;
    }

    // The program's processor time so far in clock ticks (user and system),
    // or -1 when it is gone.
    long ProcessorTicks() const {
        std::string pid = shell_test::ReadFile(Path("pid"));
        if (std::atoi(pid.c_str()) <= 0) return -1;
        std::string stat = shell_test::ReadFile("/proc/" + std::to_string(std::atoi(pid.c_str())) + "/stat");
        if (stat.empty()) return -1;
        std::stringstream fields(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> field;
        for (std::string item; fields >> item;) field.push_back(item);
        if (field.size() <= 12) return -1;
        return std::stol(field[11]) + std::stol(field[12]);
    }

private:
    Launcher launcher_;
    shell_test::Scratch scratch_;
};

inline bool TmuxInstalled() {
    int status = -1;
    shell_test::Shell("command -v tmux >/dev/null 2>&1", &status);
    return status == 0;
}

// Starts the session's shell, or skips the test where tmux is missing and
// the launcher allows it.
inline void StartOrSkip(TerminalSession& session) {
    if (!session.launcher().tmuxRequired && !TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(session.Start());
}

// A test with a session for the given program, started before the test.
class ProgramInTerminal : public ::testing::Test {
protected:
    explicit ProgramInTerminal(const Launcher& launcher) : session(launcher) {}
    void SetUp() override { StartOrSkip(session); }
    TerminalSession session;
};

}  // namespace subjsort::terminal_test
