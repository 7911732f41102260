// console_e2e_test.cpp - the Windows program under Wine in a real terminal (tmux), and the host's console tests there.
//
// What every program shows in a terminal is in tests/terminal/scenarios_test.cpp,
// run here through the Windows program's launcher.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/terminal/terminal_session.h"
#include "tests/windows/wine_support.h"

namespace subjsort::terminal_test {

std::vector<Launcher> ProgramsInTerminal() {
    return {WindowsProgram(wine_test::kWindowsProgram, wine_test::kWinePrefix)};
}

namespace {

using shell_test::ReadFile;

class WindowsConsole : public ProgramInTerminal {
protected:
    WindowsConsole() : ProgramInTerminal(WindowsProgram(wine_test::kWindowsProgram, wine_test::kWinePrefix)) {}
};

// The host's own tests that need a console (cells read back, modes,
// input records, Ctrl+C) run in the pane, where Wine gives them one.
TEST_F(WindowsConsole, HostTestsThatNeedAConsolePassInOne) {
    session.Run("wine " + wine_test::kWindowsTests +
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
}  // namespace subjsort::terminal_test
