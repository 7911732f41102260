// tmux_pane.h - a program driven in a real terminal: a private tmux server, its pane read back as text and coloured cells.
#pragma once

#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/shell_support.h"

namespace subjsort::shell_test {

// One cell of a captured pane: its character and SGR colours.
struct PaneCell {
    std::string glyph;
    int foreground;
    int background;
};

// Turns one row of `capture-pane -e -N` into cells; a reset gives the
// colours `plainForeground` and `plainBackground`. The capture gives a
// colour only where it changes, also from one row to the next, so the
// colours in force carry over between calls.
inline std::vector<PaneCell> ParseRow(const std::string& line, int& foreground, int& background,
                                      int plainForeground, int plainBackground) {
    std::vector<PaneCell> cells;
    std::size_t i = 0;
    while (i < line.size()) {
        if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
            std::size_t end = line.find_first_of("ABCDEFGHJKSTfmhl", i + 2);
            if (end == std::string::npos) break;
            if (line[end] == 'm') {
                std::stringstream parameters(line.substr(i + 2, end - i - 2));
                std::string item;
                bool any = false;
                while (std::getline(parameters, item, ';')) {
                    any = true;
                    int value = item.empty() ? 0 : std::stoi(item);
                    if (value == 0) foreground = plainForeground, background = plainBackground;
                    if ((value >= 30 && value <= 37) || (value >= 90 && value <= 97)) foreground = value;
                    if (value == 39) foreground = plainForeground;
                    if ((value >= 40 && value <= 47) || (value >= 100 && value <= 107)) background = value;
                    if (value == 49) background = plainBackground;
                }
                if (!any) foreground = plainForeground, background = plainBackground;
            }
            i = end + 1;
            continue;
        }
        unsigned char byte = static_cast<unsigned char>(line[i]);
        std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        cells.push_back(PaneCell{line.substr(i, length), foreground, background});
        i += length;
    }
    return cells;
}

// Cells 1..text length hold `text` in the given SGR colours, the rest up
// to `upTo` blanks in light grey on black (37;40).
inline void ExpectRow(const std::vector<PaneCell>& cells, const std::string& text, int foreground, int background,
                      std::size_t upTo = 80) {
    ASSERT_GE(cells.size(), upTo);
    for (std::size_t column = 0; column < upTo; ++column) {
        bool inText = column < text.size();
        std::string glyph = inText ? std::string(1, text[column]) : " ";
        EXPECT_EQ(cells[column].glyph, glyph) << "column " << column + 1;
        EXPECT_EQ(cells[column].foreground, inText ? foreground : 37) << "column " << column + 1;
        EXPECT_EQ(cells[column].background, inText ? background : 40) << "column " << column + 1;
    }
}

// Polls until `condition` holds; false after `seconds`.
inline bool WaitUntil(const std::function<bool()>& condition, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

// A detached tmux session of its own (private server socket) running a
// plain shell at 80 by 25 in a given folder. Every bell the pane rings adds
// a line to the file `bells` there.
class TmuxPane {
public:
    struct Setup {
        std::string socketPrefix;      // the server's socket name, before a number of its own
        int plainForeground;           // the colours a reset gives, as the tests count them
        int plainBackground;
        double waitSeconds;            // how long the start and the usability check wait
    };

    explicit TmuxPane(const Setup& setup) : setup_(setup) {
        static int counter = 0;
        socket_ = setup.socketPrefix + std::to_string(getpid()) + "-" + std::to_string(++counter);
    }
    ~TmuxPane() { Stop(); }
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    // Starts the shell in `dir` with `environment` (" NAME=value" words)
    // added to a bare one. Should this test process die, `cleanup` (a shell
    // command ending in "; ", or "") runs before the server ends.
    bool StartIn(const std::string& dir, const std::string& environment = "", const std::string& cleanup = "") {
        std::string shell = "env -i PATH=/usr/bin:/bin HOME=" + dir + " TERM=screen LC_ALL=C.UTF-8" + environment +
                            " PS1='$ ' sh -i";
        int status = -1;
        Tmux("new-session -d -x 80 -y 25 -c " + Quote(dir) + " " + Quote(shell), &status);
        if (status != 0) return false;
        // Should this test process die on the way, the server goes with it.
        Tmux("run-shell -b " + Quote("while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do sleep 1; done; " +
                                     cleanup + "tmux -L " + socket_ + " kill-server"));
        Tmux("set-option -g bell-action any");
        Tmux("set-option -g monitor-bell on");
        Tmux("set-hook -g alert-bell " + Quote("run-shell " + Quote("echo bell >> " + dir + "/bells")));
        return WaitFor([&] { return Text(1).rfind("$", 0) == 0; });
    }
    void Stop() { Tmux("kill-server"); }

    std::string Tmux(const std::string& arguments, int* status = nullptr) const {
        return Shell("LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + socket_ + " " + arguments + " 2>/dev/null", status);
    }
    void Type(const std::string& text) { Tmux("send-keys -t 0 -l " + Quote(text)); }
    void Key(const std::string& name) { Tmux("send-keys -t 0 " + name); }
    void Run(const std::string& command) {
        Type(command);
        Key("Enter");
    }

    std::vector<std::string> Capture(bool escapes) const {
        std::string text = Tmux(std::string("capture-pane -p -N -t 0") + (escapes ? " -e" : ""));
        std::vector<std::string> rows;
        std::stringstream lines(text);
        for (std::string line; std::getline(lines, line);) rows.push_back(line);
        rows.resize(25);
        return rows;
    }
    // Row (from 1) as plain text, trailing blanks removed.
    std::string Text(int row) const {
        std::string line = Capture(false)[static_cast<std::size_t>(row - 1)];
        while (!line.empty() && line.back() == ' ') line.pop_back();
        return line;
    }
    // Row (from 1) as cells, as far as the capture gives them.
    std::vector<PaneCell> Cells(int row) const {
        std::vector<std::string> rows = Capture(true);
        int foreground = setup_.plainForeground, background = setup_.plainBackground;
        std::vector<PaneCell> cells;
        for (int index = 1; index <= row; ++index)
            cells = ParseRow(rows[static_cast<std::size_t>(index - 1)], foreground, background,
                             setup_.plainForeground, setup_.plainBackground);
        return cells;
    }

    std::string Format(const std::string& format) const {
        std::string value = Tmux("display -p -t 0 " + Quote(format));
        while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
        return value;
    }
    bool CursorShown() const { return Format("#{cursor_flag}") == "1"; }
    int RowHolding(const std::string& text) const {
        std::vector<std::string> rows = Capture(false);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (rows[i].find(text) != std::string::npos) return static_cast<int>(i) + 1;
        return 0;
    }

    bool WaitFor(const std::function<bool()>& condition) const { return WaitUntil(condition, setup_.waitSeconds); }
    bool WaitFor(const std::function<bool()>& condition, double seconds) const {
        return WaitUntil(condition, seconds);
    }

    // A typed command is echoed and runs: the terminal is usable.
    void ExpectTerminalUsable() {
        std::string marker = "ok-" + std::to_string(getpid() % 1000 + 1000);
        Run("echo " + marker + "-$((6*7))");
        EXPECT_TRUE(WaitFor([&] { return RowHolding("$ echo " + marker + "-$((6*7))") > 0; }))
            << "typed command not echoed";
        EXPECT_TRUE(WaitFor([&] { return RowHolding(marker + "-42") > RowHolding("$ echo " + marker); }))
            << "typed command did not run";
    }

private:
    Setup setup_;
    std::string socket_;
};

}  // namespace subjsort::shell_test
