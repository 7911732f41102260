// Keyboard.cpp - the host's keyboard: keystrokes from the terminal in raw mode, Ctrl+C as break.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/Machine.h"

namespace subjsort {

namespace {
constexpr int kSequenceMilliseconds = 30;   // the rest of a key's bytes arrive within this
constexpr int kMaxSequenceBytes = 32;
}  // namespace

// One byte from the terminal, waiting at most `milliseconds`; -1 when none.
int PosixTerminal::ReadByteWithin(int milliseconds) {
    if (descriptor < 0 || keyboardGone) return -1;
    pollfd watch{descriptor, POLLIN, 0};
    int ready = poll(&watch, 1, milliseconds);
    if (ready < 0 && errno == EINTR) ready = poll(&watch, 1, 0);
    if (ready <= 0) return -1;
    if ((watch.revents & POLLIN) == 0) {
        keyboardGone = true;
        return -1;
    }
    unsigned char byte = 0;
    ssize_t got;
    do {
        got = read(descriptor, &byte, 1);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
        keyboardGone = true;
        return -1;
    }
    return byte;
}

// A key that sends several bytes (an escape sequence, Alt with a key, a
// UTF-8 character) is one keystroke: its bytes are read to their end and no
// further, so what follows stays in the type-ahead.
bool PosixTerminal::TakeKeystroke() {
    Start();
    int first = ReadByteWithin(0);
    if (first < 0) return false;
    auto takeUtf8Rest = [this](int lead) {
        int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        while (more-- > 0 && ReadByteWithin(kSequenceMilliseconds) >= 0) {
        }
    };
    if (first != 0x1B) {
        takeUtf8Rest(first);
        return true;
    }
    int second = ReadByteWithin(kSequenceMilliseconds);
    if (second < 0) return true;   // Esc alone
    if (second == '[') {
        int next = ReadByteWithin(kSequenceMilliseconds);
        if (next == '[') {
            ReadByteWithin(kSequenceMilliseconds);   // the Linux console's ESC [ [ A for F1
            return true;
        }
        // Parameter and intermediate bytes up to the final byte 0x40-0x7E.
        for (int count = 0; next >= 0 && (next < 0x40 || next > 0x7E) && count < kMaxSequenceBytes; ++count)
            next = ReadByteWithin(kSequenceMilliseconds);
        return true;
    }
    if (second == 'O') {
        ReadByteWithin(kSequenceMilliseconds);
        return true;
    }
    takeUtf8Rest(second);   // Alt with a key
    return true;
}

void PosixTerminal::WaitForKeystroke() {
    Start();
    if (descriptor < 0 || keyboardGone) return;
    Flush();
    for (;;) {
        pollfd watch{descriptor, POLLIN, 0};
        int ready = poll(&watch, 1, -1);
        if (ready > 0) {
            if ((watch.revents & POLLIN) == 0) keyboardGone = true;
            return;
        }
        if (ready < 0 && errno != EINTR) {
            keyboardGone = true;
            return;
        }
        // A signal: Ctrl+C does not end the wait; after a stop, redraw.
        if (RedrawPending()) Flush();
    }
}

// --- PosixPlatform: keyboard -----------------------------------------------------

bool PosixPlatform::BreakPending() {
    terminal.Start();
    return terminal.BreakPending();
}

void PosixPlatform::ClearBreak() { terminal.ClearBreak(); }

bool PosixPlatform::TakeKeystroke() { return terminal.TakeKeystroke(); }

void PosixPlatform::WaitForKeystroke() { terminal.WaitForKeystroke(); }

bool PosixPlatform::KeyboardPresent() {
    terminal.Start();
    return terminal.descriptor >= 0 && !terminal.keyboardGone;
}

}  // namespace subjsort
