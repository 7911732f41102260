// Display.cpp - the host's display over the controlling terminal, and taking the terminal over.
#include "platform/posix/Display.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <new>

#include "platform/hosted/Glyphs.h"
#include "platform/posix/Machine.h"

namespace subjsort {

namespace {


// SGR numbers of the PC palette's eight colours, in its order (black, blue,
// green, cyan, red, magenta, brown, light grey) as the terminal numbers them.
constexpr int kPaletteToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Fixed byte strings for entering and leaving the program's terminal mode.
constexpr char kEnterBytes[] = "\x1b[?7l\x1b[?25l";   // no auto-wrap, cursor hidden
constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kBell = 7;

// The largest window a PC's video BIOS can report: any larger terminal is
// used in its top left corner, so that the screen's memory and the time to
// draw it stay bounded.
constexpr int kMostColumns = 255;
constexpr int kMostRows = 255;

// What the signal handlers share with the flow of control. One terminal is
// taken over at a time in a process.
struct SignalShared {
    volatile sig_atomic_t descriptor = -1;
    volatile sig_atomic_t active = 0;        // taken over, between Start and Finish
    volatile sig_atomic_t programMode = 0;   // raw mode and hidden cursor in force
    volatile sig_atomic_t breakPending = 0;
    volatile sig_atomic_t redrawPending = 0;
    volatile sig_atomic_t cursorRow = 0;     // where the cursor is left; 0: untouched
    volatile sig_atomic_t cursorColumn = 0;
    termios saved{};
    termios raw{};
};
SignalShared shared;
bool atExitRegistered = false;

constexpr int kHandledSignals[] = {SIGINT,  SIGTSTP, SIGCONT, SIGTERM, SIGHUP,
                                   SIGQUIT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL, SIGABRT};
constexpr int kHandledCount = sizeof(kHandledSignals) / sizeof(kHandledSignals[0]);
struct sigaction previousActions[kHandledCount];

// --- Async-signal-safe pieces ---------------------------------------------

void WriteAllRaw(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, data, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        length -= static_cast<std::size_t>(written);
    }
}

std::size_t AppendDecimal(char* out, std::size_t at, long value) {
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < 20);
    while (count > 0) out[at++] = reversed[--count];
    return at;
}

std::size_t AppendBytes(char* out, std::size_t at, const char* text) {
    while (*text != 0) out[at++] = *text++;
    return at;
}

// Raw mode, no auto-wrap, the cursor hidden.
void EnterProgramMode() {
    int fd = shared.descriptor;
    if (fd < 0) return;
    tcsetattr(fd, TCSANOW, &shared.raw);
    WriteAllRaw(fd, kEnterBytes, sizeof kEnterBytes - 1);
    shared.programMode = 1;
}

// Colours reset, the cursor where the program left it and shown, auto-wrap
// back on, the terminal's own mode back. Safe in a signal handler; does
// nothing when the terminal is not in the program's mode.
void LeaveProgramMode() {
    int fd = shared.descriptor;
    if (fd < 0 || shared.programMode == 0) return;
    shared.programMode = 0;
    char bytes[64];
    std::size_t length = AppendBytes(bytes, 0, "\x1b[0m");
    if (shared.cursorRow > 0) {
        length = AppendBytes(bytes, length, "\x1b[");
        length = AppendDecimal(bytes, length, shared.cursorRow);
        bytes[length++] = ';';
        length = AppendDecimal(bytes, length, shared.cursorColumn);
        bytes[length++] = 'H';
    }
    length = AppendBytes(bytes, length, "\x1b[?25h\x1b[?7h");
    WriteAllRaw(fd, bytes, length);
    tcsetattr(fd, TCSANOW, &shared.saved);
}

void OnBreak(int) { shared.breakPending = 1; }

// Termination and crash signals: the terminal is put right, then the signal
// takes its default course (the handler was reset on entry).
void OnFatalSignal(int number) {
    int savedErrno = errno;
    LeaveProgramMode();
    errno = savedErrno;
    raise(number);
}

void OnStop(int) {
    int savedErrno = errno;
    LeaveProgramMode();
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(SIGTSTP);   // stops here until continued
    sigaction(SIGTSTP, &ours, nullptr);
    // Back from the stop, or never stopped at all: the system drops the
    // stop of a process that no shell could continue (the first process of
    // its session). Either way the program's mode again, and its screen
    // redrawn at the next chance.
    if (shared.active != 0) {
        EnterProgramMode();
        shared.redrawPending = 1;
    }
    errno = savedErrno;
}

// Continued (after Ctrl+Z and fg, or any stop): the program's mode again;
// the flow of control redraws the screen at its next chance.
void OnContinue(int) {
    int savedErrno = errno;
    if (shared.active != 0) {
        EnterProgramMode();
        shared.redrawPending = 1;
    }
    errno = savedErrno;
}

void LeaveAtExit() { LeaveProgramMode(); }

void InstallHandlers() {
    for (int index = 0; index < kHandledCount; ++index) {
        int number = kHandledSignals[index];
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        if (number == SIGINT) {
            action.sa_handler = OnBreak;
            action.sa_flags = SA_RESTART;
        } else if (number == SIGTSTP) {
            action.sa_handler = OnStop;
        } else if (number == SIGCONT) {
            action.sa_handler = OnContinue;
        } else {
            action.sa_handler = OnFatalSignal;
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
        }
        sigaction(number, &action, &previousActions[index]);
        // A signal the program was started to ignore (under nohup, or Ctrl+C
        // for a job in the background) stays ignored.
        if (previousActions[index].sa_handler == SIG_IGN && number != SIGCONT)
            sigaction(number, &previousActions[index], nullptr);
    }
}

void RestoreHandlers() {
    for (int index = 0; index < kHandledCount; ++index)
        sigaction(kHandledSignals[index], &previousActions[index], nullptr);
}

}  // namespace

// --- Drawing ----------------------------------------------------------------

// Bytes on their way to a descriptor, in a fixed buffer that is sent each
// time it fills: drawing allocates nothing.
class TerminalOutput {
public:
    explicit TerminalOutput(int descriptor) : descriptor_(descriptor) {}
    ~TerminalOutput() { Send(); }
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    void Put(char byte) {
        if (length_ == sizeof bytes_) Send();
        bytes_[length_++] = byte;
        any_ = true;
    }
    void Put(const char* text) {
        while (*text != 0) Put(*text++);
    }
    void Number(int value) {
        char digits[12];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        while (count > 0) Put(digits[--count]);
    }
    // Whether anything was put since it was made.
    bool Any() const { return any_; }
    void Send() {
        if (length_ > 0 && descriptor_ >= 0) WriteAllRaw(descriptor_, bytes_, length_);
        length_ = 0;
    }

private:
    int descriptor_;
    std::size_t length_ = 0;
    bool any_ = false;
    char bytes_[4096];
};

namespace {

void AppendGlyph(TerminalOutput& out, std::uint8_t character) {
    char bytes[hosted::kLongestGlyph];
    int length = hosted::GlyphBytes(character, bytes);
    for (int index = 0; index < length; ++index) out.Put(bytes[index]);
}

void AppendMove(TerminalOutput& out, int row, int column) {
    out.Put("\x1b[");
    out.Number(row);
    out.Put(';');
    out.Number(column);
    out.Put('H');
}

// Foreground 0-7 as 30-37 and 8-15 as 90-97, background as 40-47, blink as 5.
void AppendColours(TerminalOutput& out, std::uint8_t attribute) {
    int foreground = attribute & 15;
    int background = (attribute >> 4) & 7;
    out.Put("\x1b[0;");
    if ((attribute & 128) != 0) out.Put("5;");
    out.Number((foreground < 8 ? 30 : 90) + kPaletteToAnsi[foreground & 7]);
    out.Put(';');
    out.Number(40 + kPaletteToAnsi[background]);
    out.Put('m');
}

// Both grids at the given size; false when the memory cannot be had.
bool MakeGrids(hosted::CellGrid& wanted, hosted::CellGrid& shown, int columns, int rows) {
    try {
        wanted.Resize(columns, rows);
        shown.Resize(columns, rows);
        return true;
    } catch (const std::bad_alloc&) {
        wanted.Resize(0, 0);
        shown.Resize(0, 0);
        return false;
    }
}


}  // namespace

// --- PosixTerminal -------------------------------------------------------------

void PosixTerminal::Start() {
    if (started) return;
    started = true;
    if (shared.active == 0 && !device.empty()) {
        int fd = open(device.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0 && (!isatty(fd) || tcgetattr(fd, &shared.saved) != 0)) {
            close(fd);
            fd = -1;
        }
        descriptor = fd;
    }
    if (descriptor >= 0) {
        winsize size{};
        if (ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            columns = std::min<int>(size.ws_col, kMostColumns);
            rows = std::min<int>(size.ws_row, kMostRows);
        }
    }
    // Without memory for the screen at its size, the PC's usual 80 x 25;
    // without even that, no screen: nothing is shown, the work is done.
    if (!MakeGrids(wanted, shown, columns, rows)) {
        columns = 80;
        rows = 25;
        if (!MakeGrids(wanted, shown, columns, rows) && descriptor >= 0) {
            close(descriptor);
            descriptor = -1;
        }
    }
    if (descriptor < 0) return;

    termios raw = shared.saved;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    // Signals stay on: Ctrl+C is the break key. The type-ahead is kept
    // when it is pressed.
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cc[VINTR] = 3;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    shared.raw = raw;
    shared.breakPending = 0;
    shared.redrawPending = 0;
    shared.cursorRow = 0;
    shared.cursorColumn = 0;
    shared.descriptor = descriptor;
    shared.active = 1;
    if (!atExitRegistered) {
        atExitRegistered = true;
        std::atexit(LeaveAtExit);
    }
    InstallHandlers();
    EnterProgramMode();
}

// Draws the cells that differ from what the terminal shows, every known one
// after a stop. Cells the program never wrote are left as they were found.
void PosixTerminal::Draw(TerminalOutput& out) {
    if (shared.redrawPending != 0) {
        shared.redrawPending = 0;
        for (hosted::Cell& cell : shown.cells) cell.known = false;
        sentRow = 0;
        sentVisible = false;   // hidden again on entering the program's mode
    }
    int colours = -1;   // the terminal's colours as far as this drawing knows
    int atRow = 0, atColumn = 0;
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            std::size_t index = static_cast<std::size_t>((row - 1) * columns + (column - 1));
            const hosted::Cell& cell = wanted.cells[index];
            hosted::Cell& onScreen = shown.cells[index];
            if (!cell.known) continue;
            if (onScreen.known && onScreen.character == cell.character && onScreen.attribute == cell.attribute)
                continue;
            if (row != atRow || column != atColumn) AppendMove(out, row, column);
            if (cell.attribute != colours) {
                AppendColours(out, cell.attribute);
                colours = cell.attribute;
            }
            AppendGlyph(out, cell.character);
            onScreen = cell;
            // Past the right column the cursor stays put (no auto-wrap); after
            // a glyph outside ASCII the terminal's idea of its width may differ.
            atRow = row;
            atColumn = column < columns && hosted::kCodePage437[cell.character] < 0x80 ? column + 1 : 0;
        }
    }
}

void PosixTerminal::Flush() {
    if (descriptor < 0 || shared.programMode == 0) return;
    TerminalOutput out(descriptor);
    Draw(out);
    if (out.Any()) sentRow = 0;   // drawing moved the terminal's cursor
    // The terminal's cursor follows the program's, hidden until the display
    // is restored.
    if (cursorRow > 0 && (cursorRow != sentRow || cursorColumn != sentColumn)) {
        AppendMove(out, cursorRow, cursorColumn);
        sentRow = cursorRow;
        sentColumn = cursorColumn;
    }
    if (cursorVisible != sentVisible) {
        out.Put(cursorVisible ? kShowCursor : kHideCursor);
        sentVisible = cursorVisible;
    }
}

void PosixTerminal::DumpText() {
    TerminalOutput out(STDERR_FILENO);
    auto character = [this](int row, int column) -> std::uint8_t {
        const hosted::Cell& cell = wanted.At(row, column);
        return cell.known ? cell.character : ' ';
    };
    for (int row = 1; row <= wanted.Rows(); ++row) {
        int last = 0;   // the last column that is not blank
        for (int column = 1; column <= wanted.Columns(); ++column) {
            if (!hosted::IsBlankGlyph(character(row, column))) last = column;
        }
        if (last == 0) continue;
        for (int column = 1; column <= last; ++column) AppendGlyph(out, character(row, column));
        out.Put('\n');
    }
}

void PosixTerminal::Finish() {
    if (!started || finished) return;
    finished = true;
    if (descriptor < 0) {
        if (!wanted.HoldsOnlyFirstRow()) DumpText();
        return;
    }
    Flush();
    LeaveProgramMode();
    shared.active = 0;
    RestoreHandlers();
    shared.descriptor = -1;
    close(descriptor);
    descriptor = -1;
}

bool PosixTerminal::BreakPending() const { return shared.active != 0 && shared.breakPending != 0; }

void PosixTerminal::ClearBreak() { shared.breakPending = 0; }

bool PosixTerminal::RedrawPending() const { return shared.redrawPending != 0; }

void PosixTerminal::Ring() {
    if (descriptor < 0 || shared.programMode == 0) return;
    Flush();
    WriteAllRaw(descriptor, &kBell, 1);
}

// --- PosixPlatform: display ------------------------------------------------------

int PosixPlatform::ScreenColumns() {
    terminal.Start();
    return terminal.columns;
}

int PosixPlatform::ScreenRows() {
    terminal.Start();
    return terminal.rows;
}

bool PosixPlatform::TwoColourGraphicsMode() { return false; }
bool PosixPlatform::GraphicsMode() { return false; }

void PosixPlatform::PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    terminal.Start();
    terminal.wanted.Put(row, column, character, attribute);
}

void PosixPlatform::ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) {
    terminal.Start();
    terminal.wanted.ScrollUp(top, left, bottom, right, attribute);
}

// The program moves its cursor once at the end of every console operation:
// that is when its changes reach the terminal.
void PosixPlatform::SetCursor(int row, int column) {
    terminal.Start();
    terminal.cursorRow = row;
    terminal.cursorColumn = column;
    shared.cursorRow = row;
    shared.cursorColumn = column;
    terminal.Flush();
}

void PosixPlatform::SetBorder(std::uint8_t) {}   // a terminal has no border

void PosixPlatform::HideCursor() {
    terminal.Start();
    terminal.cursorVisible = false;
    terminal.Flush();
}

void PosixPlatform::RestoreDisplay() {
    terminal.Start();
    terminal.cursorVisible = true;
    terminal.Flush();
}

}  // namespace subjsort
