// subjsort-file.cpp - sorts a Unix text file with subjsort's own sort: lines in, sorted lines out, a plain exit status.
//
// The program runs inside this command, on a host of its own
// (platform/filter): SUBJ.TXT and SUBJ.WRK are buffers, its screen is kept
// for the report. So there is no scratch folder, no second process and no
// signal to pass on. Around it the command does what a filter must:
//   - the input is read whole and given the line ends the program reads as
//     the input means them (CR LF after every line, whatever ended it);
//     what the program would read otherwise (a Ctrl+Z byte, a line longer
//     than it holds) is refused with the line's number;
//   - the output is written only after a sort that worked and gave back as
//     many lines as went in: a file is replaced by a new one made beside it,
//     flushed and renamed over it, so that an existing file is either whole
//     and old or whole and new; standard output, FIFOs and devices are
//     written directly;
//   - HUP, INT, TERM and the other signals that end a process end it at
//     any moment, the new file (if any) removed first; those ignored at
//     start stay ignored;
//   - out of memory is a message and status 1, like any other failure.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/filter/Machine.h"
#include "sorter/Program.h"

#ifndef SUBJSORT_VERSION
#error "SUBJSORT_VERSION is set by the build from the project's version"
#endif

namespace {

const char kUsage[] =
    "Usage: subjsort-file [OPTION]... [INPUT [OUTPUT]]\n"
    "Sorts the lines of INPUT with subjsort's sort, in descending order of their\n"
    "first 32 bytes, and writes them to OUTPUT. INPUT and OUTPUT default to\n"
    "standard input and output; '-' names them too, and a file whose name begins\n"
    "with '-' is named after '--' or as ./NAME. Lines may end with LF, CR LF or\n"
    "CR; the last line is sorted even without a line end. A line may hold at\n"
    "most 32,750 bytes and no Ctrl+Z byte; at most 32,767 lines are sorted, of\n"
    "which at most 30,713 may be non-empty. Sorted lines end with LF.\n"
    "\n"
    "  -l, --lf          end the sorted lines with LF (the default)\n"
    "      --crlf        end the sorted lines with CR LF, as subjsort writes them\n"
    "  -h, --help        show this text and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "OUTPUT is written only after a sort that worked: a file is replaced whole\n"
    "(through a new file beside it, with the old file's permissions), so that\n"
    "INPUT and OUTPUT may be the same file and a failure leaves OUTPUT as it was.\n"
    "\n"
    "Exit status: 0 when the lines were sorted and written (no input: no output);\n"
    "1 for any failure, with the reason on standard error; 2 for a usage error.\n"
    "See subjsort-file(1) and subjsort(1).\n";

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kSub = 26;
constexpr std::size_t kLongestLine = 32750;

// ---- Messages ---------------------------------------------------------------------

void WriteError(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t put = write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return;
        done += static_cast<std::size_t>(put);
    }
}

// "subjsort-file: NAME: reason", the form of every message.
void Complain(const std::string& name, const std::string& reason) {
    WriteError("subjsort-file: " + name + ": " + reason + "\n");
}

// ---- The new file and the signals -------------------------------------------------------

// What a signal handler must remove: the new output file while it exists,
// named in the directory open as `newFileDirectory`.
volatile sig_atomic_t newFileLive = 0;
int newFileDirectory = -1;
char newFileName[64];

void RemoveNewFile() {
    if (newFileLive != 0) {
        unlinkat(newFileDirectory, newFileName, 0);
        newFileLive = 0;
    }
}

// The signals whose default ends a process without a core file, and SIGQUIT.
constexpr int kEndingSignals[] = {SIGHUP, SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM,
                                  SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

// The new file goes, then the signal ends the command as it would have
// (the handler was reset on entry, and the signal is not held meanwhile).
void OnEndingSignal(int number) {
    RemoveNewFile();
    raise(number);
}

void HandleEndingSignals() {
    for (int number : kEndingSignals) {
        struct sigaction before {};
        sigaction(number, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;   // as the caller wants it (nohup, a background job)
        struct sigaction action {};
        action.sa_handler = OnEndingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        sigaction(number, &action, nullptr);
    }
    // A file-size limit then fails the write with EFBIG, a failure like a full disk.
    signal(SIGXFSZ, SIG_IGN);
}

// Holds the ending signals over a step that must not be cut in two.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (int number : kEndingSignals) sigaddset(&held, number);
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

// ---- Small I/O helpers -----------------------------------------------------------------

// Reads the whole of `fd`; false (errno set) when a read failed.
bool ReadAll(int fd, std::string* data) {
    struct stat facts {};
    if (fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size > 0)
        data->reserve(static_cast<std::size_t>(facts.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        data->append(buffer, static_cast<std::size_t>(got));
    }
}

// False (errno set) when a write failed.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t length) {
    std::size_t done = 0;
    while (done < length) {
        ssize_t put = write(fd, data + done, length - done);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        if (put == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// ---- The input --------------------------------------------------------------------

// Why the input cannot be given to the program as it is meant.
struct InputFault {
    std::size_t line = 0;   // 0: none
    std::string reason;
};

// Gives `text` the line ends the program reads: every line, the last one
// included, ended by CR LF, whether it ended with LF, CR LF, CR or nothing.
// Counts the lines. A Ctrl+Z byte (where the program's data would end) or
// a line longer than the program holds is a fault: the first one is told.
InputFault WithCrLf(std::string& text, std::size_t* lines) {
    InputFault fault;
    std::size_t added = 0;   // bytes the new line ends add
    std::size_t count = 0;
    std::size_t lineStart = 0;
    auto lineEnds = [&](std::size_t end) {
        ++count;
        if (fault.line == 0 && end - lineStart > kLongestLine) {
            fault.line = count;
            fault.reason = std::to_string(end - lineStart) + " bytes, more than the 32750 that a line may hold";
        }
    };
    const std::size_t size = text.size();
    for (std::size_t at = 0; at < size; ++at) {
        char byte = text[at];
        if (byte == kSub) {
            if (fault.line == 0) {
                fault.line = count + 1;
                fault.reason = "a Ctrl+Z byte, which subjsort takes as the end of the data";
            }
        } else if (byte == kLf) {
            bool afterCr = at > 0 && text[at - 1] == kCr;
            if (!afterCr) ++added;
            lineEnds(afterCr ? at - 1 : at);
            lineStart = at + 1;
        } else if (byte == kCr && (at + 1 == size || text[at + 1] != kLf)) {
            ++added;
            lineEnds(at);
            lineStart = at + 1;
        }
    }
    if (lineStart < size) {   // a last line without a line end
        lineEnds(size);
        added += 2;
    }
    *lines = count;
    if (fault.line != 0 || added == 0) return fault;
    std::string ended;
    ended.reserve(size + added);
    for (std::size_t at = 0; at < size; ++at) {
        char byte = text[at];
        if (byte == kLf && (at == 0 || text[at - 1] != kCr)) ended += kCr;
        ended += byte;
        if (byte == kCr && (at + 1 == size || text[at + 1] != kLf)) ended += kLf;
    }
    if (lineStart < size) ended += "\r\n";
    std::string().swap(text);
    text.swap(ended);
    return fault;
}

// ---- The output --------------------------------------------------------------------

struct Output {
    enum Kind { StandardOutput, Replaced, Direct };
    Kind kind = StandardOutput;
    std::string shown;      // its name in messages
    std::string path;       // the file itself, its links followed
    int directory = -1;     // for Replaced: the directory it is (to be) in, open
    std::string base;       // ... and its name there
    bool exists = false;
    struct stat facts {};
};

std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Finds what OUTPUT is, before the sort, so that one that cannot be written
// is told at once: the file a chain of links ends at, whether there is one,
// and whether it may be written. False after the message.
bool FindOutput(const char* name, Output* output) {
    output->shown = name;
    output->path = name;
    for (int links = 0;; ++links) {
        if (lstat(output->path.c_str(), &output->facts) != 0) {
            if (errno != ENOENT) {
                Complain(output->shown, std::strerror(errno));
                return false;
            }
            break;   // a new file, there
        }
        if (!S_ISLNK(output->facts.st_mode)) {
            output->exists = true;
            break;
        }
        if (links == 40) {
            Complain(output->shown, std::strerror(ELOOP));
            return false;
        }
        std::vector<char> target(static_cast<std::size_t>(output->facts.st_size) + 256);
        ssize_t length = readlink(output->path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) {
            Complain(output->shown, std::strerror(length < 0 ? errno : ENAMETOOLONG));
            return false;
        }
        std::string to(target.data(), static_cast<std::size_t>(length));
        output->path = to[0] == '/' ? to : DirectoryOf(output->path) + "/" + to;
    }
    if (output->exists && S_ISDIR(output->facts.st_mode)) {
        Complain(output->shown, std::strerror(EISDIR));
        return false;
    }
    if (output->exists && !S_ISREG(output->facts.st_mode)) {
        output->kind = Output::Direct;   // a FIFO, a device, a socket
        return true;
    }
    // A file without any write permission is left alone, also by root, as
    // subjsort treats such a SUBJ.WRK.
    if (output->exists && ((output->facts.st_mode & 0222) == 0 ||
                           (faccessat(AT_FDCWD, output->path.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES))) {
        Complain(output->shown, "no write permission; left as it is");
        return false;
    }
    output->kind = Output::Replaced;
    std::string directory = DirectoryOf(output->path);
    std::size_t slash = output->path.rfind('/');
    output->base = slash == std::string::npos ? output->path : output->path.substr(slash + 1);
    output->directory = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (output->directory < 0) {
        Complain(output->shown, std::strerror(errno));
        return false;
    }
    return true;
}

// A new file in the output's directory, not there before, open for writing;
// the signal handlers know of it. -1 (errno set) when none can be made.
int MakeNewFile(int directory) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::snprintf(newFileName, sizeof newFileName, ".subjsort-file.%ld.%u", static_cast<long>(getpid()), attempt);
        SignalsHeld held;
        newFileDirectory = directory;
        int fd = openat(directory, newFileName, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            newFileLive = 1;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

// Replaces the file by a new one with the bytes: written, flushed, given
// the old file's owner (where that is allowed) and permission bits (or
// those of a new file under the file mask), and renamed over it. On a
// failure the new file is removed and the old one is as it was.
bool Replace(const Output& output, const std::uint8_t* data, std::size_t length, mode_t mask) {
    int fd = MakeNewFile(output.directory);
    if (fd < 0) {
        Complain(output.shown, std::strerror(errno));
        return false;
    }
    bool done = true;
    if (output.exists) {
        if (fchown(fd, output.facts.st_uid, output.facts.st_gid) != 0) {
            // Only root may give a file away; the new file stays the caller's.
        }
        done = fchmod(fd, output.facts.st_mode & 07777) == 0;
    } else {
        done = fchmod(fd, 0666 & ~mask) == 0;
    }
    done = done && WriteAll(fd, data, length) && fsync(fd) == 0;
    int error = errno;
    if (close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (done) {
        SignalsHeld held;
        done = renameat(output.directory, newFileName, output.directory, output.base.c_str()) == 0;
        error = errno;
        if (done) newFileLive = 0;
    }
    if (!done) {
        SignalsHeld held;
        RemoveNewFile();
        Complain(output.shown, std::strerror(error));
        return false;
    }
    fsync(output.directory);   // the rename itself on the disk, where the system allows it
    return true;
}

bool WriteDirectly(const Output& output, const std::uint8_t* data, std::size_t length) {
    int fd = STDOUT_FILENO;
    if (output.kind == Output::Direct) {
        // A FIFO waits here for its reader; a signal ends the wait.
        do {
            fd = open(output.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            Complain(output.shown, std::strerror(errno));
            return false;
        }
    }
    bool done = WriteAll(fd, data, length);
    int error = errno;
    if (output.kind == Output::Direct && close(fd) != 0 && done) {
        done = false;
        error = errno;
    }
    if (!done) Complain(output.shown, std::strerror(error));
    return done;
}

// ---- The sort ----------------------------------------------------------------------

// What the program's report comes to, in a word.
std::string ReasonOf(const std::string& report) {
    std::size_t end = report.size();
    if (end > 0 && report[end - 1] == '\n') --end;
    std::size_t newline = end == 0 ? std::string::npos : report.rfind('\n', end - 1);
    std::size_t start = newline == std::string::npos ? 0 : newline + 1;
    std::string last = report.substr(start, end - start);
    if (last.rfind("Sorry, your .MAP file has too many lines", 0) == 0) return "more than 32,767 lines";
    if (last.rfind("Error 14 ", 0) == 0) return "more than 30,713 lines that are not empty";
    return last;
}

// Counts the CR LF pairs: SUBJ.WRK's lines, as no line of it holds a CR.
std::size_t CountLineEnds(const std::uint8_t* data, std::size_t length) {
    std::size_t count = 0;
    for (std::size_t at = 1; at < length; ++at)
        if (data[at] == kLf && data[at - 1] == kCr) ++count;
    return count;
}

// Takes every CR of a CR LF out, in place; returns the new length.
std::size_t WithLf(std::uint8_t* data, std::size_t length) {
    std::size_t kept = 0;
    for (std::size_t at = 0; at < length; ++at) {
        if (data[at] == kCr && at + 1 < length && data[at + 1] == kLf) continue;
        data[kept++] = data[at];
    }
    return kept;
}

const char* inputShown = "standard input";   // for the message of a failed allocation

int Run(int argc, char* argv[]) {
    bool crlf = false;
    std::vector<const char*> names;
    bool optionsEnd = false;
    for (int index = 1; index < argc; ++index) {
        const char* argument = argv[index];
        std::string word = argument;
        if (optionsEnd || word == "-" || word.empty() || word[0] != '-') {
            names.push_back(argument);
            continue;
        }
        if (word == "--") {
            optionsEnd = true;
        } else if (word == "--lf" || word == "-l") {
            crlf = false;
        } else if (word == "--crlf") {
            crlf = true;
        } else if (word == "--help" || word == "-h") {
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (word == "--version") {
            std::fputs("subjsort-file " SUBJSORT_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        } else if (word.rfind("--program", 0) == 0) {
            Complain(word, "no longer taken: the sort runs inside subjsort-file (the usage: --help)");
            return 2;
        } else if (word.find_first_not_of("lh", 1) == std::string::npos) {
            // Short options run together: -l and -h.
            if (word.find('h') != std::string::npos) {
                std::fputs(kUsage, stdout);
                return std::fflush(stdout) == 0 ? 0 : 1;
            }
            crlf = false;
        } else {
            Complain(word, "unknown option (a file of that name: ./" + word + "; the usage: --help)");
            return 2;
        }
    }
    if (names.size() > 2) {
        Complain(names[2], "one input and one output at most (the usage: --help)");
        return 2;
    }
    const char* inputName = !names.empty() && std::strcmp(names[0], "-") != 0 ? names[0] : nullptr;
    const char* outputName = names.size() > 1 && std::strcmp(names[1], "-") != 0 ? names[1] : nullptr;
    if (inputName != nullptr) inputShown = inputName;

    HandleEndingSignals();
    mode_t mask = umask(0);
    umask(mask);

    Output output;
    output.shown = "standard output";
    if (outputName != nullptr && !FindOutput(outputName, &output)) return 1;

    // The input, whole.
    std::string text;
    int inputFd = STDIN_FILENO;
    if (inputName != nullptr) {
        inputFd = open(inputName, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (inputFd < 0) {
            Complain(inputShown, std::strerror(errno));
            return 1;
        }
    }
    if (!ReadAll(inputFd, &text)) {
        Complain(inputShown, std::strerror(errno));
        return 1;
    }
    if (inputName != nullptr) close(inputFd);

    std::size_t lines = 0;
    InputFault fault = WithCrLf(text, &lines);
    if (fault.line != 0) {
        Complain(inputShown, "line " + std::to_string(fault.line) + ": " + fault.reason);
        return 1;
    }

    // The sort, when there is anything to sort: SUBJ.WRK comes back with
    // as many bytes as SUBJ.TXT has, so its room is taken ahead.
    subjsort::filter::FilterPlatform host;
    const std::uint8_t* sorted = nullptr;
    std::size_t sortedLength = 0;
    if (lines > 0) {
        if (!host.work.Reserve(text.size())) throw std::bad_alloc();
        host.SetInput(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        subjsort::RunProgram(host);
        bool clean = host.WorkFileMade() && host.OnlyTheBanner() && host.StandardOutput().empty();
        if (!clean && host.MemoryRefusals() > 0) throw std::bad_alloc();
        if (!clean) {
            std::string report = host.ScreenReport() + host.StandardOutput();
            if (!report.empty() && report.back() != '\n') report += '\n';
            WriteError(report);
            Complain(inputShown, "not sorted: " + ReasonOf(report));
            return 1;
        }
        std::size_t sortedLines = CountLineEnds(host.work.Data(), host.work.Size());
        if (sortedLines != lines || host.work.Size() != text.size()) {
            Complain(inputShown, std::to_string(lines) + " lines in, " + std::to_string(sortedLines) +
                                     " sorted lines out; nothing written");
            return 1;
        }
        std::string().swap(text);
        sortedLength = crlf ? host.work.Size() : WithLf(host.work.Data(), host.work.Size());
        sorted = host.work.Data();
    }

    // What the output is now, after a sort that may have taken a while.
    if (output.directory >= 0) close(output.directory);
    Output now;
    now.shown = output.shown;
    if (outputName != nullptr && !FindOutput(outputName, &now)) return 1;
    bool written = now.kind == Output::Replaced ? Replace(now, sorted, sortedLength, mask)
                                                : WriteDirectly(now, sorted, sortedLength);
    return written ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        RemoveNewFile();
        Complain(inputShown, "out of memory");
        return 1;
    }
}
