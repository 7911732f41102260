// StartUp.cpp - start-up facts, and taking over the console and giving it back on every way out.
#include <cstdlib>
#include <string>

#include "platform/win32/Machine.h"

namespace subjsort {

namespace {

// The platform that holds the console, for the handlers the system calls
// on its own threads.
WindowsPlatform* volatile holder = nullptr;
bool atExitRegistered = false;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

void GiveBackConsole() {
    WindowsPlatform* platform = holder;
    if (platform == nullptr) return;
    platform->keyboard.GiveBack();
    platform->screen.GiveBack();
}

// A crash: the console is put right, then the crash takes its course.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* facts) {
    GiveBackConsole();
    return previousFilter != nullptr ? previousFilter(facts) : EXCEPTION_CONTINUE_SEARCH;
}

void GiveBackAtExit() { GiveBackConsole(); }

void WriteAll(HANDLE handle, const char* bytes, std::size_t length) {
    while (length > 0) {
        DWORD written = 0;
        DWORD chunk = length > 65536 ? 65536 : static_cast<DWORD>(length);
        if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) return;
        bytes += written;
        length -= written;
    }
}

}  // namespace

// Ctrl+C and Ctrl+Break are the break key: they only set the flag. Closing
// the window (or the end of the session) ends the program at once, with the
// console given back.
BOOL WINAPI WindowsPlatform::OnConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        InterlockedExchange(&breakPressed, 1);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        GiveBackConsole();
        TerminateProcess(GetCurrentProcess(), 0);
        return TRUE;
    default:
        return FALSE;
    }
}

WindowsPlatform::WindowsPlatform() = default;

WindowsPlatform::~WindowsPlatform() { Finish(); }

void WindowsPlatform::Start() {
    if (started_) return;
    started_ = true;
    InterlockedExchange(&breakPressed, 0);
    screen.Open();
    if (!screen.Present()) return;
    keyboard.Open();
    holder = this;
    if (!atExitRegistered) {
        atExitRegistered = true;
        std::atexit(GiveBackAtExit);
    }
    previousFilter = SetUnhandledExceptionFilter(OnCrash);
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void WindowsPlatform::Finish() {
    if (!started_ || finished_) return;
    finished_ = true;
    if (!screen.Present()) {
        // Headless: a normal run's screen (the banner alone) is not written out.
        if (screen.wanted.HoldsOnlyFirstRow()) return;
        std::string rows = screen.wanted.TextRows();
        WriteAll(GetStdHandle(STD_ERROR_HANDLE), rows.data(), rows.size());
        return;
    }
    screen.Flush();
    GiveBackConsole();
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    SetUnhandledExceptionFilter(previousFilter);
    holder = nullptr;
}

std::uint16_t WindowsPlatform::DosVersion() { return 0x0500; }

void WindowsPlatform::WriteStandardOutput(const char* text, std::uint16_t length) {
    WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), text, length);
}

}  // namespace subjsort
