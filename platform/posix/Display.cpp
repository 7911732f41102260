// Display.cpp - the host's display over the controlling terminal, and taking the terminal over.
#include "platform/posix/Display.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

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

// --- Drawing ----------------------------------------------------------------


void AppendMove(std::string& out, int row, int column) {
    out += "\x1b[";
    out += std::to_string(row);
    out += ';';
    out += std::to_string(column);
    out += 'H';
}

// Foreground 0-7 as 30-37 and 8-15 as 90-97, background as 40-47, blink as 5.
void AppendColours(std::string& out, std::uint8_t attribute) {
    int foreground = attribute & 15;
    int background = (attribute >> 4) & 7;
    out += "\x1b[0;";
    if ((attribute & 128) != 0) out += "5;";
    out += std::to_string((foreground < 8 ? 30 : 90) + kPaletteToAnsi[foreground & 7]);
    out += ';';
    out += std::to_string(40 + kPaletteToAnsi[background]);
    out += 'm';
}


}  // namespace

// --- HostTerminal -------------------------------------------------------------

void HostTerminal::Start() {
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
            columns = size.ws_col;
            rows = size.ws_row;
        }
    }
    wanted.Resize(columns, rows);
    shown.Resize(columns, rows);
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

void HostTerminal::WriteOut(const std::string& bytes) {
    if (descriptor >= 0 && !bytes.empty()) WriteAllRaw(descriptor, bytes.data(), bytes.size());
}

// Draws the cells that differ from what the terminal shows, every known one
// after a stop. Cells the program never wrote are left as they were found.
void HostTerminal::Draw(std::string& out) {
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
            hosted::AppendGlyph(out, cell.character);
            onScreen = cell;
            // Past the right column the cursor stays put (no auto-wrap); after
            // a glyph outside ASCII the terminal's idea of its width may differ.
            atRow = row;
            atColumn = column < columns && hosted::kCodePage437[cell.character] < 0x80 ? column + 1 : 0;
        }
    }
}

void HostTerminal::Flush() {
    if (descriptor < 0 || shared.programMode == 0) return;
    std::string out;
    Draw(out);
    if (!out.empty()) sentRow = 0;   // drawing moved the terminal's cursor
    // The terminal's cursor follows the program's, hidden until the display
    // is restored.
    if (cursorRow > 0 && (cursorRow != sentRow || cursorColumn != sentColumn)) {
        AppendMove(out, cursorRow, cursorColumn);
        sentRow = cursorRow;
        sentColumn = cursorColumn;
    }
    if (cursorVisible != sentVisible) {
        out += cursorVisible ? kShowCursor : kHideCursor;
        sentVisible = cursorVisible;
    }
    WriteOut(out);
}

void HostTerminal::DumpText() {
    std::string out = wanted.TextRows();
    WriteAllRaw(STDERR_FILENO, out.data(), out.size());
}


void HostTerminal::Finish() {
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

bool HostTerminal::BreakPending() const { return shared.active != 0 && shared.breakPending != 0; }

void HostTerminal::ClearBreak() { shared.breakPending = 0; }

bool HostTerminal::RedrawPending() const { return shared.redrawPending != 0; }

void HostTerminal::Ring() {
    if (descriptor < 0 || shared.programMode == 0) return;
    Flush();
    WriteAllRaw(descriptor, &kBell, 1);
}

// --- HostPlatform: display ------------------------------------------------------

int HostPlatform::ScreenColumns() {
    terminal.Start();
    return terminal.columns;
}

int HostPlatform::ScreenRows() {
    terminal.Start();
    return terminal.rows;
}

bool HostPlatform::TwoColourGraphicsMode() { return false; }
bool HostPlatform::GraphicsMode() { return false; }

void HostPlatform::PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    terminal.Start();
    terminal.wanted.Put(row, column, character, attribute);
}

void HostPlatform::ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) {
    terminal.Start();
    terminal.wanted.ScrollUp(top, left, bottom, right, attribute);
}

// The program moves its cursor once at the end of every console operation:
// that is when its changes reach the terminal.
void HostPlatform::SetCursor(int row, int column) {
    terminal.Start();
    terminal.cursorRow = row;
    terminal.cursorColumn = column;
    shared.cursorRow = row;
    shared.cursorColumn = column;
    terminal.Flush();
}

void HostPlatform::SetBorder(std::uint8_t) {}   // a terminal has no border

void HostPlatform::HideCursor() {
    terminal.Start();
    terminal.cursorVisible = false;
    terminal.Flush();
}

void HostPlatform::RestoreDisplay() {
    terminal.Start();
    terminal.cursorVisible = true;
    terminal.Flush();
}

}  // namespace subjsort
