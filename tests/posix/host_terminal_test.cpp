// host_terminal_test.cpp - the host terminal on a pseudo-terminal: modes, drawing, keystrokes, signals, no terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/Machine.h"

namespace subjsort {
namespace {

// A pseudo-terminal whose far end the test reads and writes.
class PseudoTerminal {
public:
    PseudoTerminal(int columns, int rows) {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal, where its modes and signal keys would act on the test itself.
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Returning early leaves slave_ at -1, which is how ok() reports a failed setup; the
        // destructor still closes a master that was opened.
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        name_ = ptsname(master_);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(master_, TIOCSWINSZ, &size);
        // The near end stays open so that its modes can be read.
        slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    ~PseudoTerminal() {
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    const std::string& name() const { return name_; }

    void SetModes(const termios& modes) { tcsetattr(slave_, TCSANOW, &modes); }

    // The struct is zeroed first, so a failed tcgetattr yields all zeros rather than indeterminate
    // flags.
    termios Modes() const {
        termios modes{};
        tcgetattr(slave_, &modes);
        return modes;
    }

    // Everything the program has written so far.
    std::string Read() {
        // Gathers output until the master has been quiet for 50 ms. With nothing to read the call
        // still costs that wait, and output arriving after a longer pause is left for the next
        // Read.
        std::string text;
        for (;;) {
            pollfd watch{master_, POLLIN, 0};
            if (poll(&watch, 1, 50) <= 0 || (watch.revents & POLLIN) == 0) return text;
            char buffer[4096];
            ssize_t got = read(master_, buffer, sizeof buffer);
            if (got <= 0) return text;
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }

    // Writing to the master makes the bytes arrive as typed input on the near end. A failed ASSERT
    // only returns from this helper; the calling test goes on.
    void Type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

// Compares the four flag words and the control characters; line speeds are left out.
bool SameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag && a.c_cflag == b.c_cflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Plays the program's output on a grid the way a terminal without auto-wrap
// would: cursor addressing, colours, and one UTF-8 character per cell.
// Fails the test on any control byte or any sequence it does not know.
struct Emulator {
    struct Cell {
        std::string glyph = " ";
        // "none" is no SGR parameter string, so a cell still holding it has never been drawn on.
        // CellsNeverWrittenAreLeftAlone relies on this.
        std::string colours = "none";
    };
    int columns, rows;
    std::vector<Cell> cells;
    int row = 1, column = 1;
    std::string colours = "none";
    // Cursor and wrap start as an ordinary terminal has them, so a test that later finds them
    // false knows the played output switched them off.
    bool cursorShown = true;
    bool autoWrap = true;

    // The cells are sized from c and r, so the grid has its full size before the first Play.
    Emulator(int c, int r) : columns(c), rows(r), cells(static_cast<std::size_t>(c * r)) {}

    // Rows and columns count from 1 and are not range-checked here; Play checks them before
    // calling. On a 20-column grid At(2, 3) is index 1 * 20 + 2 = 22.
    Cell& At(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * columns + (c - 1))]; }

    // Position, colours and switches persist between calls, so output may be played in pieces.
    // Each piece must end on a whole sequence and a whole character, since no partial input is
    // carried over.
    void Play(const std::string& out) {
        std::size_t i = 0;
        while (i < out.size()) {
            unsigned char byte = static_cast<unsigned char>(out[i]);
            if (byte == 0x1B) {
                ASSERT_LT(i + 1, out.size());
                ASSERT_EQ(out[i + 1], '[') << "only CSI sequences are sent";
                // A CSI sequence ends at its first byte from 0x40 to 0x7E. For ESC [ 3 ; 4 H
                // starting at i, end stops at i + 5, the parameters are "3;4" and the final byte
                // is 'H'.
                std::size_t end = i + 2;
                while (end < out.size() && (out[end] < 0x40 || out[end] > 0x7E)) ++end;
                ASSERT_LT(end, out.size());
                Sequence(out.substr(i + 2, end - i - 2), out[end]);
                i = end + 1;
                continue;
            }
            ASSERT_GE(byte, 0x20) << "control byte " << int(byte) << " reached the terminal";
            ASSERT_NE(byte, 0x7F);
            // The lead byte alone gives the UTF-8 length: 0x41 takes 1 byte, 0xC3 takes 2, 0xE2
            // takes 3 and 0xF0 takes 4.
            std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
            // A glyph outside the grid is dropped, but its bytes are still consumed below so that
            // the next one is read from the right place.
            if (row >= 1 && row <= rows && column >= 1 && column <= columns) {
                At(row, column).glyph = out.substr(i, length);
                At(row, column).colours = colours;
            }
            // At the last column the cursor stays put, so a further glyph without cursor
            // addressing overwrites that cell instead of moving to the next row.
            if (column < columns) ++column;
            i += length;
        }
    }

    void Sequence(const std::string& parameters, char final) {
        if (final == 'H') {
            std::size_t semicolon = parameters.find(';');
            row = std::atoi(parameters.substr(0, semicolon).c_str());
            column = std::atoi(parameters.substr(semicolon + 1).c_str());
        } else if (final == 'm') {
            // The parameters are kept as raw text and replace the previous ones whole, so tests
            // compare exact strings such as "0;37;40", and the order of the numbers matters.
            colours = parameters;
        } else if (parameters == "?25" && (final == 'h' || final == 'l')) {
            cursorShown = final == 'h';
        } else if (parameters == "?7" && (final == 'h' || final == 'l')) {
            autoWrap = final == 'h';
        } else {
            ADD_FAILURE() << "unexpected sequence " << parameters << final;
        }
    }
};

class HostTerminalTest : public ::testing::Test {
protected:
    // Records the modes before the platform touches the terminal, and names the device before the
    // platform is first used. The ASSERT leaves only Open, with platform still null, which is why
    // TearDown checks it.
    void Open(int columns, int rows) {
        pty = std::make_unique<PseudoTerminal>(columns, rows);
        ASSERT_TRUE(pty->ok());
        original = pty->Modes();
        platform = std::make_unique<PosixPlatform>();
        platform->terminal.device = pty->name();
    }
    // Gives the terminal back even when a test stopped early at an ASSERT. Tests that already
    // called Finish are unaffected, because a second call changes nothing.
    void TearDown() override {
        if (platform) platform->Finish();
    }

    // Declared before platform, so it is destroyed after it: the terminal outlives the object that
    // uses it.
    std::unique_ptr<PseudoTerminal> pty;
    std::unique_ptr<PosixPlatform> platform;
    termios original{};
};

TEST_F(HostTerminalTest, TakesOverTerminalAndGivesItBack) {
    Open(40, 12);
    // Found with signals off and no interrupt character: the break key works all the same.
    termios found = original;
    found.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    found.c_cc[VINTR] = _POSIX_VDISABLE;
    pty->SetModes(found);
    // Read back rather than copied from found, so the final comparison is with what the terminal
    // driver really reports.
    original = pty->Modes();
    struct sigaction before {};
    // With a null new action sigaction only reads the current one, kept here to check that Finish
    // puts it back.
    sigaction(SIGINT, nullptr, &before);
    EXPECT_EQ(platform->ScreenColumns(), 40);
    EXPECT_EQ(platform->ScreenRows(), 12);
    termios running = pty->Modes();
    EXPECT_EQ(running.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
    // ISIG must be on even though it was found off: together with character 3 (Ctrl-C) as VINTR
    // below, it makes the break key raise SIGINT.
    EXPECT_NE(running.c_lflag & ISIG, 0u);
    // NOFLSH keeps the type-ahead when a signal key is pressed; without it the driver would
    // discard waiting input.
    EXPECT_NE(running.c_lflag & NOFLSH, 0u);
    // With these off, Ctrl-S and Ctrl-Q arrive as keys instead of pausing output, and carriage
    // return and line feed are not turned into each other.
    EXPECT_EQ(running.c_iflag & (IXON | ICRNL | INLCR), 0u);
    EXPECT_EQ(running.c_oflag & OPOST, 0u);
    EXPECT_EQ(running.c_cc[VINTR], 3);
    Emulator screen(40, 12);
    screen.Play(pty->Read());
    EXPECT_FALSE(screen.autoWrap);
    EXPECT_FALSE(screen.cursorShown);
    EXPECT_TRUE(platform->KeyboardPresent());

    platform->PutCell(3, 5, 'x', 0x1F);
    platform->SetCursor(4, 1);
    platform->RestoreDisplay();
    platform->Finish();
    platform->Finish();   // a second time changes nothing
    std::string last = pty->Read();
    screen.Play(last);
    EXPECT_TRUE(SameModes(pty->Modes(), original));
    EXPECT_TRUE(screen.autoWrap);
    EXPECT_TRUE(screen.cursorShown);
    EXPECT_EQ(screen.row, 4);
    EXPECT_EQ(screen.column, 1);
    EXPECT_EQ(screen.colours, "0");
    // Checks the order of the farewell as well as its content: colours reset, cursor at the
    // program's last position, cursor shown, wrap on again.
    EXPECT_NE(last.find("\x1b[0m\x1b[4;1H\x1b[?25h\x1b[?7h"), std::string::npos);
    struct sigaction after {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(HostTerminalTest, CellsNeverWrittenAreLeftAlone) {
    Open(20, 5);
    // Asking for the size brings the terminal into use without writing a single cell.
    platform->ScreenColumns();
    platform->SetCursor(2, 2);
    platform->RestoreDisplay();
    platform->Finish();
    std::string out = pty->Read();
    // Nothing but modes and the cursor: no glyph reached the terminal.
    Emulator screen(20, 5);
    screen.Play(out);
    for (const auto& cell : screen.cells) EXPECT_EQ(cell.colours, "none");
}

TEST_F(HostTerminalTest, ColoursInPaletteOrder) {
    // The low four bits of an attribute are the foreground, the next three the background, and the
    // top bit is blink. Red and blue trade places between the two numberings: 0x61 has foreground
    // 1, shown as 34, and background 6, shown as 43. 0x8C is blink (5), bright foreground 12 (91)
    // and background 0 (40).
    const struct {
        std::uint8_t attribute;
        const char* sgr;
    } cases[] = {
        {0x07, "0;37;40"},   {0x1F, "0;97;44"},   {0x00, "0;30;40"},   {0x61, "0;34;43"},
        {0x30, "0;30;46"},   {0x5E, "0;93;45"},   {0x8C, "0;5;91;40"}, {0x72, "0;32;47"},
        {0x48, "0;90;41"},   {0xF9, "0;5;94;47"},
    };
    Open(20, 5);
    int column = 1;
    for (const auto& c : cases) platform->PutCell(2, column++, 'A', c.attribute);
    platform->SetCursor(1, 1);
    Emulator screen(20, 5);
    screen.Play(pty->Read());
    column = 1;
    for (const auto& c : cases) {
        EXPECT_EQ(screen.At(2, column).colours, c.sgr) << "attribute " << int(c.attribute);
        EXPECT_EQ(screen.At(2, column).glyph, "A");
        ++column;
    }
}

TEST_F(HostTerminalTest, EveryByteShowsAsItsGlyph) {
    const struct {
        std::uint8_t byte;
        const char* glyph;
    } cases[] = {{0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x0A, "\u25D9"}, {0x0D, "\u266A"},
                 {0x1B, "\u2190"}, {0x20, " "},      {0x41, "A"},      {0x7F, "\u2302"}, {0x80, "\u00C7"},
                 {0x9B, "\u00A2"}, {0xB0, "\u2591"}, {0xC9, "\u2554"}, {0xE1, "\u00DF"}, {0xFF, "\u00A0"}};
    // The 256 bytes fill 16 rows of 16, and row 17 is left for the cursor. Byte 0xC9 (201) lands
    // at row 201 / 16 + 1 = 13, column 201 % 16 + 1 = 10.
    Open(16, 17);
    for (int byte = 0; byte < 256; ++byte)
        platform->PutCell(byte / 16 + 1, byte % 16 + 1, static_cast<std::uint8_t>(byte), 0x07);
    platform->SetCursor(17, 1);
    Emulator screen(16, 17);
    screen.Play(pty->Read());   // fails on any control byte
    for (int byte = 0; byte < 256; ++byte)
        ASSERT_EQ(screen.At(byte / 16 + 1, byte % 16 + 1).colours, "0;37;40") << byte;
    for (const auto& c : cases) EXPECT_EQ(screen.At(c.byte / 16 + 1, c.byte % 16 + 1).glyph, c.glyph) << int(c.byte);
}

// The terminal shows what the program's cells hold, through writes,
// scrolls and a redraw after the program was stopped and continued.
TEST_F(HostTerminalTest, TerminalFollowsCellsThroughScrollsAndRedraw) {
    Open(10, 4);
    Emulator screen(10, 4);
    // Fills rows 1 to 4 with 'b', 'c', 'd' and 'e'. After the two scrolls below, row 1 shows 'd'
    // and row 2 shows 'e', with the 'Z' carried from row 4 to row 2.
    for (int row = 1; row <= 4; ++row)
        for (int column = 1; column <= 10; ++column)
            platform->PutCell(row, column, static_cast<std::uint8_t>('a' + row), 0x07);
    platform->SetCursor(1, 1);
    platform->PutCell(4, 10, 'Z', 0x1F);
    // The attribute passed to each scroll colours the row it opens at the bottom, so rows 3 and 4
    // end up blank in "0;97;44".
    platform->ScrollUp(1, 1, 4, 10, 0x1F);
    platform->ScrollUp(1, 1, 4, 10, 0x1F);
    platform->PutCell(4, 1, 'q', 0x1F);
    platform->SetCursor(4, 2);
    screen.Play(pty->Read());
    // Used twice: on the emulator that followed each change, and on an empty one that sees only
    // the redraw. Both must end with the same picture.
    auto expectShown = [&](Emulator& shown) {
        for (int column = 1; column <= 10; ++column) {
            EXPECT_EQ(shown.At(1, column).glyph, "d");
            EXPECT_EQ(shown.At(1, column).colours, "0;37;40");
            EXPECT_EQ(shown.At(2, column).glyph, column == 10 ? "Z" : "e");
            EXPECT_EQ(shown.At(2, column).colours, column == 10 ? "0;97;44" : "0;37;40");
            EXPECT_EQ(shown.At(3, column).glyph, " ");
            EXPECT_EQ(shown.At(3, column).colours, "0;97;44");
            EXPECT_EQ(shown.At(4, column).glyph, column == 1 ? "q" : " ");
            EXPECT_EQ(shown.At(4, column).colours, "0;97;44");
        }
    };
    expectShown(screen);

    // Continued after a stop: program mode again and every known cell drawn anew.
    pty->Read();
    // The process is not stopped here; raise just has the handler run, and it returns only after
    // that.
    raise(SIGCONT);
    platform->SetCursor(4, 2);
    // Starts blank with cursor and wrap on, so the expected cells and the switched-off modes can
    // only come from the redraw.
    Emulator redrawn(10, 4);
    redrawn.cursorShown = true;
    redrawn.Play(pty->Read());
    expectShown(redrawn);
    EXPECT_FALSE(redrawn.cursorShown);
    EXPECT_FALSE(redrawn.autoWrap);
}

struct KeyCase {
    const char* name;
    std::string bytes;
    int keystrokes;
};

TEST_F(HostTerminalTest, KeysAreTakenWholeOneAtATime) {
    // Each row gives the bytes as they arrive and how many keystrokes they make. "mixed" counts 5:
    // x, an arrow, y, a two-byte character and one more escape sequence.
    const KeyCase cases[] = {
        {"plain", "ab", 2},
        {"arrow", "\x1b[A", 1},
        {"function key", "\x1b[15~", 1},
        {"keypad", "\x1bOP", 1},
        {"modified arrow", "\x1b[1;5C", 1},
        {"linux console F1", "\x1b[[A", 1},
        {"alt with key", "\x1bx", 1},
        {"alt with letter", "\x1b\xc3\xa9", 1},
        {"two-byte character", "\xc3\xa9", 1},
        {"three-byte character", "\xe2\x82\xac", 1},
        {"four-byte character", "\xf0\x9f\x98\x80", 1},
        {"escape alone", "\x1b", 1},
        {"mixed", "x\x1b[Ay\xc3\xa9\x1b[6~", 5},
    };
    Open(20, 5);
    ASSERT_TRUE(platform->KeyboardPresent());   // raw mode before typing
    // With nothing typed the call answers false instead of waiting, which the counting loop below
    // needs in order to end.
    EXPECT_FALSE(platform->TakeKeystroke());
    for (const KeyCase& c : cases) {
        pty->Type(c.bytes);
        usleep(20000);   // let the bytes arrive together, as a key sends them
        int taken = 0;
        while (platform->TakeKeystroke()) ++taken;
        EXPECT_EQ(taken, c.keystrokes) << c.name;
    }
    // Nothing was echoed.
    EXPECT_EQ(pty->Read().find('x'), std::string::npos);
}

TEST_F(HostTerminalTest, TakesOnlyTheBytesOfOneKeystroke) {
    Open(20, 5);
    ASSERT_TRUE(platform->KeyboardPresent());
    // One arrow key followed by three letters: a read that took all available bytes at once would
    // lose the letters.
    pty->Type("\x1b[Bxyz");
    usleep(20000);
    ASSERT_TRUE(platform->TakeKeystroke());
    platform->Finish();
    // What the program did not take stays in the type-ahead for the shell.
    termios modes = pty->Modes();
    ASSERT_NE(modes.c_lflag & ICANON, 0u);   // back in the line mode found at start
    // In line mode a read returns nothing until a line is complete, so the line feed is what
    // releases the letters left behind.
    pty->Type("\n");
    // O_NONBLOCK makes lost type-ahead fail the test instead of hanging it; the loop below tries
    // for about 100 ms.
    int fd = open(pty->name().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::string rest;
    for (int attempt = 0; attempt < 10 && rest.find('\n') == std::string::npos; ++attempt) {
        usleep(10000);
        char buffer[16];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0) rest.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    EXPECT_EQ(rest, "xyz\n");
}

TEST_F(HostTerminalTest, WaitForKeystrokeReturnsWhenKeyArrives) {
    Open(20, 5);
    ASSERT_TRUE(platform->KeyboardPresent());
    pty->Type("k");
    // Waiting must not consume the key: the TakeKeystroke after it still has to find it.
    platform->WaitForKeystroke();
    EXPECT_TRUE(platform->TakeKeystroke());
}

TEST_F(HostTerminalTest, InterruptSignalSetsBreak) {
    Open(20, 5);
    ASSERT_FALSE(platform->BreakPending());
    // A handler must be in place by now, since under the default action SIGINT would end the test
    // program.
    raise(SIGINT);
    EXPECT_TRUE(platform->BreakPending());
    platform->ClearBreak();
    EXPECT_FALSE(platform->BreakPending());
}

TEST_F(HostTerminalTest, ClockTicksAndToneIsTheBell) {
    Open(20, 5);
    std::uint32_t tick = platform->Ticks();
    platform->WaitForTickAfter(tick);
    std::uint32_t next = platform->Ticks();
    // Only a change is required, not exactly one tick more, because a busy machine may let several
    // ticks pass between the calls.
    EXPECT_NE(next, tick);
    platform->WaitForTickAfter(next);
    EXPECT_NE(platform->Ticks(), next);

    platform->ScreenColumns();
    // Drops the output from taking over the terminal, so the reads below see only the cell and the
    // tone.
    pty->Read();
    platform->PutCell(1, 1, 7, 0x07);   // byte 7 as a cell is a glyph, never the bell
    platform->SetCursor(1, 2);
    EXPECT_EQ(pty->Read().find('\a'), std::string::npos);
    // The tone must outlast the Read that follows, which waits at least 50 ms, for TonePlaying
    // still to be true; SilenceSpeaker then cuts it short.
    platform->PlayTone(1492, 100000, 0);   // about three minutes
    EXPECT_EQ(pty->Read(), "\a");
    EXPECT_TRUE(platform->TonePlaying());
    platform->SilenceSpeaker();
    EXPECT_FALSE(platform->TonePlaying());
}

// Runs `body` with standard error going to a file; returns what it wrote.
template <typename Body>
std::string CaptureStandardError(Body body) {
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the
    // X's.
    char path[] = "/tmp/subjsort-stderr-XXXXXX";
    int file = mkstemp(path);
    int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    body();
    // Standard error is put back before the file is read, so later messages of the test go to
    // their usual place.
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::string text;
    char buffer[512];
    // The duplicated descriptor shares one file offset with this one, so after the body has
    // written, reading must start over from the beginning.
    lseek(file, 0, SEEK_SET);
    for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    close(file);
    unlink(path);
    return text;
}

TEST(HostNoTerminal, KeepsScreenInMemoryAndWritesTextRowsAtEnd) {
    // The first device cannot be opened; the second opens but is no terminal. Both must fall back
    // to an 80 by 25 screen in memory.
    for (const char* device : {"/nonexistent/tty", "/dev/null"}) {
        PosixPlatform platform;
        platform.terminal.device = device;
        EXPECT_EQ(platform.ScreenColumns(), 80) << device;
        EXPECT_EQ(platform.ScreenRows(), 25);
        EXPECT_FALSE(platform.KeyboardPresent());
        platform.WaitForKeystroke();   // returns at once
        EXPECT_FALSE(platform.TakeKeystroke());
        // Row 2 is filled to its full width with blanks, yet the expected text is just "AB":
        // trailing blanks are cut off.
        for (int column = 1; column <= 80; ++column) platform.PutCell(2, column, ' ', 0x07);
        platform.PutCell(2, 1, 'A', 0x1F);
        platform.PutCell(2, 2, 'B', 0x1F);
        platform.PutCell(4, 1, 1, 0x07);
        platform.PutCell(4, 3, 'C', 0x07);
        platform.PutCell(4, 4, 0, 0x07);
        // Moves the text from rows 2 and 4 to rows 1 and 3. The empty row between them does not
        // appear in the expected output, while the unwritten cell before 'C' does, as a space.
        platform.ScrollUp(1, 1, 25, 80, 0x07);
        platform.SetCursor(3, 1);
        platform.RestoreDisplay();
        std::string text = CaptureStandardError([&] {
            platform.Finish();
            platform.Finish();
        });
        EXPECT_EQ(text, "AB\n\u263A C\n") << device;
    }
}

// Without a terminal a screen with text on its first row alone (the banner of
// a normal run) is not written; text anywhere below it, down to the last
// cell, has the whole screen written.
TEST(HostNoTerminal, FirstRowAloneIsNotWritten) {
    struct Case {
        int row, column;   // one more cell with text; row 0: none
        std::string written;
    };
    // The last case puts its text in the bottom right cell: the 79 blanks before it are kept, and
    // the empty rows between are left out.
    const Case cases[] = {{0, 0, ""}, {2, 1, "BANNER\nx\n"}, {25, 80, "BANNER\n" + std::string(79, ' ') + "x\n"}};
    for (const Case& c : cases) {
        PosixPlatform platform;
        platform.terminal.device = "/nonexistent/tty";
        const char banner[] = "BANNER";
        for (int column = 1; column <= 6; ++column) platform.PutCell(1, column, banner[column - 1], 0x1F);
        // Blank cells written on the other rows are no text.
        for (int row = 2; row <= 25; ++row) platform.PutCell(row, 1, ' ', 0x07);
        // Byte 0 shows as a blank as well, so it must not count as text either.
        platform.PutCell(3, 2, 0, 0x07);
        if (c.row != 0) platform.PutCell(c.row, c.column, 'x', 0x07);
        platform.SetCursor(2, 1);
        platform.RestoreDisplay();
        std::string text = CaptureStandardError([&] { platform.Finish(); });
        EXPECT_EQ(text, c.written) << "text at row " << c.row << ", column " << c.column;
    }
}

// A signal that ends the program leaves the terminal as it was found.
class HostTerminalSignal : public ::testing::TestWithParam<int> {};

TEST_P(HostTerminalSignal, RestoresTerminalThenTakesDefaultCourse) {
    int number = GetParam();
    PseudoTerminal pty(20, 5);
    ASSERT_TRUE(pty.ok());
    termios original = pty.Modes();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Several of the signals dump core by default; a limit of zero keeps core files from being
        // left behind.
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        PosixPlatform platform;
        platform.terminal.device = pty.name();
        // Drawing makes the child take over the terminal, so there is something to restore when
        // the signal comes.
        platform.PutCell(2, 3, 'x', 0x1F);
        platform.SetCursor(3, 4);
        raise(number);
        // Reached only if the signal failed to end the child, which the parent then sees as an
        // ordinary exit. _exit skips the exit handlers and stream flushing inherited from the test
        // process.
        _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), number);
    EXPECT_TRUE(SameModes(pty.Modes(), original));
    std::string out = pty.Read();
    // Row 3, column 4 is where the child last set its cursor. The sequence must be the very last
    // output, so that nothing is drawn after the terminal is given back.
    std::string restore = "\x1b[0m\x1b[3;4H\x1b[?25h\x1b[?7h";
    // Guards the subtraction below, which would wrap around for shorter output.
    ASSERT_GE(out.size(), restore.size());
    EXPECT_EQ(out.substr(out.size() - restore.size()), restore);
}

INSTANTIATE_TEST_SUITE_P(Signals, HostTerminalSignal,
                         ::testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

TEST(HostTerminalStop, StopGivesTerminalBackAndContinueTakesItAgain) {
    PseudoTerminal pty(20, 5);
    ASSERT_TRUE(pty.ok());
    termios original = pty.Modes();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A group of its own whose parent is in this session: a stop signal
        // is not discarded as it would be in an orphaned group.
        setpgid(0, 0);
        PosixPlatform platform;
        platform.terminal.device = pty.name();
        platform.PutCell(2, 3, 'x', 0x1F);
        platform.SetCursor(3, 4);
        // The child stops inside this call and comes back from it only after the parent sends
        // SIGCONT.
        raise(SIGTSTP);
        platform.SetCursor(3, 5);   // after the continue: the screen drawn anew
        platform.Finish();
        _exit(0);
    }
    int status = 0;
    // WUNTRACED has waitpid report a stopped child; without it the call would wait for an exit
    // that cannot come before the SIGCONT below.
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(SameModes(pty.Modes(), original));
    // Also empties the terminal's output, so the emulator further down sees only what the child
    // writes after it continues, and the 'x' there proves a redraw.
    std::string before = pty.Read();
    EXPECT_NE(before.find("\x1b[?25h\x1b[?7h"), std::string::npos);

    kill(child, SIGCONT);
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_TRUE(SameModes(pty.Modes(), original));
    Emulator screen(20, 5);
    screen.Play(pty.Read());
    EXPECT_EQ(screen.At(2, 3).glyph, "x");
    EXPECT_EQ(screen.At(2, 3).colours, "0;97;44");
    EXPECT_TRUE(screen.autoWrap);
    EXPECT_TRUE(screen.cursorShown);
    EXPECT_EQ(screen.row, 3);
    // Column 5 comes from the SetCursor after the continue; the position before the stop was
    // column 4.
    EXPECT_EQ(screen.column, 5);
}

}  // namespace
}  // namespace subjsort
