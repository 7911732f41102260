// CommandLine.cpp - the usage and version texts, and the test for the two words that show them.
#include "platform/hosted/CommandLine.h"

#include <cstdio>
#include <cstring>

#ifndef SUBJSORT_VERSION
#error "SUBJSORT_VERSION is set by the build from the project's version"
#endif

namespace subjsort {

namespace {

const char kUsage[] =
    "Usage: subjsort\n"
    "Sorts the lines of SUBJ.TXT in the current directory into SUBJ.WRK,\n"
    "descending by their first 32 bytes; every line must end with CR LF.\n"
    "SUBJ.WRK is replaced. Messages are drawn on the terminal; without one, a\n"
    "refusal or an error is written to standard error. The exit status is 0.\n"
    "Arguments are ignored, except these two as the first one:\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n"
#ifdef _WIN32
    // The Windows program comes with README.TXT beside it, not a manual page.
    "See README.TXT for the error numbers and what to do about them.\n";
#else
    "See subjsort(1) for the error numbers and what to do about them.\n";
#endif

// In the style of the console's own commands: what it does, the command
// line, the files.
const char kSlashUsage[] =
    "Sorts the lines of SUBJ.TXT into SUBJ.WRK, in descending order of their\n"
    "first 32 bytes.\n"
    "\n"
    "SUBJSORT\n"
    "\n"
    "  SUBJ.TXT  the lines to sort, in the current directory; every line must\n"
    "            end with CR LF.\n"
    "  SUBJ.WRK  receives the sorted lines, in the same directory; replaced.\n"
    "\n"
    "Other arguments are ignored. SUBJSORT --help and SUBJSORT --version show\n"
    "the usage and the version.\n";

const char kVersion[] = "subjsort " SUBJSORT_VERSION "\n";

// Writes `text` to standard output and flushes it; false when that failed.
bool Show(const char* text) {
    std::size_t length = std::strlen(text);
    bool written = std::fwrite(text, 1, length, stdout) == length;
    // fflush stands first so that it runs even after a short write; buffered text may fail only
    // here, as on a full disk.
    return std::fflush(stdout) == 0 && written;
}

// Shows `text` and sets `*status` by how that went.
bool Answer(const char* text, int* status) {
    if (Show(text)) {
        *status = 0;
    } else {
        std::fputs("subjsort: cannot write to standard output\n", stderr);
        *status = 1;
    }
    return true;
}

}  // namespace

bool AnswerCommandLine(int argc, const char* const argv[], int* status) {
    if (argc < 2 || argv[1] == nullptr) return false;
    const char* text = nullptr;
    if (std::strcmp(argv[1], "--help") == 0) text = kUsage;
    if (std::strcmp(argv[1], "--version") == 0) text = kVersion;
    if (text == nullptr) return false;
    return Answer(text, status);
}

bool AnswerSlashQuestion(int argc, const char* const argv[], int* status) {
    if (argc != 2 || argv[1] == nullptr || std::strcmp(argv[1], "/?") != 0) return false;
    return Answer(kSlashUsage, status);
}

}  // namespace subjsort
