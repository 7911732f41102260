// subjsort-file.cpp - sorts a Unix text file with subjsort: LF lines in, sorted lines out, a plain exit status.
//
// The input (a file, or standard input) is read whole and given CR LF line
// ends, the last line included; it is written as SUBJ.TXT into a private
// scratch folder, where subjsort runs in a session of its own, so without a
// terminal. Its SUBJ.WRK goes to the output (a file, or standard output),
// with CR LF line ends or, with --lf, LF alone. Whatever subjsort writes to
// standard error or output (a refusal's or an error's rows) means failure:
// the rows go to standard error and the status is 1.
//
// From the scratch folder's creation until it is removed again, every signal
// that would end this command is held and taken with sigwaitinfo: the program
// is killed, the folder removed, and the signal then ends this command as it
// would have. Nothing is left behind but on SIGKILL, which no program sees.
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <dirent.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifndef SUBJSORT_VERSION
#error "SUBJSORT_VERSION is set by the build from the project's version"
#endif

namespace {

const char kName[] = "subjsort-file";

const char kUsage[] =
    "Usage: subjsort-file [OPTION]... [INPUT [OUTPUT]]\n"
    "Sorts the lines of INPUT with subjsort, in descending order of their first\n"
    "32 bytes, and writes them to OUTPUT. INPUT and OUTPUT default to standard\n"
    "input and output; '-' names them too. Lines may end with LF or CR LF; the\n"
    "last line is sorted even without a line end. Sorted lines end with CR LF.\n"
    "\n"
    "  -l, --lf          end the sorted lines with LF alone\n"
    "      --program=P   run the subjsort program P instead of the one\n"
    "                    installed beside this command\n"
    "  -h, --help        show this text and exit\n"
    "      --version     show the version and exit\n"
    "\n"
    "Exit status: 0 when the lines were sorted and written; 1 otherwise, with\n"
    "subjsort's own message (a refusal or an error report) on standard error.\n"
    "See subjsort-file(1) and subjsort(1).\n";

constexpr char kCr = 13;
constexpr char kLf = 10;
constexpr char kSub = 26;

// ---- Small I/O helpers ------------------------------------------------------

void Complain(const std::string& text) {
    std::string line = std::string(kName) + ": " + text + "\n";
    ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
}

std::string Quoted(const std::string& name) { return "'" + name + "'"; }

// Reads the whole of `fd`; false (errno set) when a read failed.
bool ReadAll(int fd, std::string* data) {
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        data->append(buffer, static_cast<std::size_t>(got));
    }
}

bool WriteAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// ---- The line ends ------------------------------------------------------------

// Every LF that no CR precedes gets one, and the last line a CR LF when it
// has none. A run of Ctrl+Z at the very end (an old end-of-file mark) stays
// the end, behind the last line's line end.
std::string WithCrLf(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] == kSub) --end;
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    for (std::size_t i = 0; i < end; ++i) {
        if (text[i] == kLf && (i == 0 || text[i - 1] != kCr)) out += kCr;
        out += text[i];
    }
    if (end > 0 && text[end - 1] != kLf) {
        if (text[end - 1] != kCr) out += kCr;
        out += kLf;
    }
    out.append(text, end, std::string::npos);
    return out;
}

// SUBJ.WRK's lines hold no CR (a CR always ends a line), so every CR LF is a line end.
std::string WithLf(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == kCr && i + 1 < text.size() && text[i + 1] == kLf) continue;
        out += text[i];
    }
    return out;
}

// ---- The scratch folder -------------------------------------------------------

// Removes the folder and whatever is in it (only plain files are ever made there).
void RemoveFolder(const std::string& folder) {
    if (DIR* dir = opendir(folder.c_str())) {
        int dirFd = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            if (unlinkat(dirFd, entry->d_name, 0) != 0 && errno == EISDIR) unlinkat(dirFd, entry->d_name, AT_REMOVEDIR);
        }
        closedir(dir);
    }
    rmdir(folder.c_str());
}

bool WriteNewFile(const std::string& path, const std::string& data) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = WriteAll(fd, data);
    return close(fd) == 0 && written;
}

// Reads a regular file, not through a link.
bool ReadPlainFile(const std::string& path, std::string* data) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ReadAll(fd, data);
    close(fd);
    return read;
}

// ---- Running the program ------------------------------------------------------

// The signals held while the scratch folder exists: all but those that stop,
// continue or are ignored by default, and SIGKILL and SIGSTOP, which cannot be.
sigset_t EndingSignals() {
    sigset_t set;
    sigfillset(&set);
    for (int kept : {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT, SIGCHLD, SIGWINCH, SIGURG}) {
        sigdelset(&set, kept);
    }
    return set;
}

void NoteChild(int) {}

// The program's outcome as this command sees it.
struct Outcome {
    int signal = 0;          // a signal that came to this command meanwhile
    bool ran = false;        // the program ran and ended by itself
    int status = 0;          // its wait status
    std::string messages;    // what it wrote to standard output and error
    std::string work;        // SUBJ.WRK, when it is there
    bool haveWork = false;
};

// The program to run: given, or the subjsort beside this command's own file.
// A relative name with a slash is made absolute, as the program starts in
// the scratch folder; a bare name is looked up in PATH.
std::string ProgramPath(const char* given) {
    if (given != nullptr) {
        std::string path = given;
        if (path.find('/') == std::string::npos || path[0] == '/') return path;
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) == nullptr) return path;
        return std::string(cwd) + "/" + path;
    }
    char self[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "subjsort";
    std::string path(self, static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + "subjsort";
}

// Runs the program on `input` in a fresh scratch folder, with the ending
// signals held (the caller holds them); removes the folder before it returns.
bool RunInScratch(const std::string& program, const std::string& input, const sigset_t& callerMask,
                  Outcome* outcome) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp != nullptr && tmp[0] != '\0') ? tmp : "/tmp";
    std::string pattern = base + "/subjsort-file.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        Complain("cannot make a scratch folder in " + Quoted(base) + ": " + std::strerror(errno));
        return false;
    }
    const std::string folder = name.data();
    const std::string messagesPath = folder + "/messages";
    bool ok = WriteNewFile(folder + "/SUBJ.TXT", input);
    if (!ok) Complain("cannot write the scratch copy: " + std::string(std::strerror(errno)));
    int messagesFd = ok ? open(messagesPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
    if (ok && messagesFd < 0) {
        Complain("cannot make the scratch folder's message file: " + std::string(std::strerror(errno)));
        ok = false;
    }
    pid_t child = -1;
    if (ok) {
        child = fork();
        if (child < 0) {
            Complain("cannot start " + Quoted(program) + ": " + std::strerror(errno));
            ok = false;
        }
    }
    if (child == 0) {
        // A session of its own has no controlling terminal.
        int nullFd = open("/dev/null", O_RDONLY);
        if (setsid() < 0 || chdir(folder.c_str()) != 0 || nullFd < 0 || dup2(nullFd, STDIN_FILENO) < 0 ||
            dup2(messagesFd, STDOUT_FILENO) < 0 || dup2(messagesFd, STDERR_FILENO) < 0) {
            _exit(127);
        }
        signal(SIGCHLD, SIG_DFL);
        sigprocmask(SIG_SETMASK, &callerMask, nullptr);
        char* const argv[] = {const_cast<char*>("subjsort"), nullptr};
        if (program.find('/') == std::string::npos) {
            execvp(program.c_str(), argv);
        } else {
            execv(program.c_str(), argv);
        }
        std::string failed = std::string(kName) + ": cannot run " + Quoted(program) + ": " + std::strerror(errno) + "\n";
        WriteAll(STDERR_FILENO, failed);
        _exit(127);
    }
    if (child > 0) {
        sigset_t waited = EndingSignals();
        sigaddset(&waited, SIGCHLD);
        for (;;) {
            siginfo_t info;
            int got = sigwaitinfo(&waited, &info);
            if (got < 0) continue;   // EINTR
            if (got != SIGCHLD) {
                outcome->signal = got;
                kill(child, SIGKILL);
                while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
                }
                break;
            }
            int status = 0;
            pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) {
                outcome->ran = true;
                outcome->status = status;
                break;
            }
        }
    }
    if (outcome->ran) {
        lseek(messagesFd, 0, SEEK_SET);
        ReadAll(messagesFd, &outcome->messages);
        // The work file only after a run that worked, and only as the plain file the program makes.
        if (WIFEXITED(outcome->status) && WEXITSTATUS(outcome->status) == 0 && outcome->messages.empty()) {
            outcome->haveWork = ReadPlainFile(folder + "/SUBJ.WRK", &outcome->work);
        }
    }
    if (messagesFd >= 0) close(messagesFd);
    RemoveFolder(folder);
    return ok && outcome->ran;
}

// Ends this command by the signal that came, as it would have ended it, now
// that nothing is left behind; without a core file, for the signals whose
// default writes one.
[[noreturn]] void EndBySignal(int number, const sigset_t& callerMask) {
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    signal(number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, number);
    sigprocmask(SIG_SETMASK, &callerMask, nullptr);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(number);
    _exit(128 + number);
}

// ---- The output ---------------------------------------------------------------

// Writes the sorted lines. A regular file is written with the signals still
// held (it cannot keep the command waiting), so that it is whole; a pipe or a
// terminal with them let go, as nothing is left behind then.
bool WriteOutput(const char* path, const std::string& data, const sigset_t& callerMask) {
    int fd = STDOUT_FILENO;
    bool created = false;
    if (path != nullptr) {
        fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        created = fd >= 0;
        if (fd < 0 && errno == EEXIST) fd = open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
            Complain("cannot write " + Quoted(path) + ": " + std::strerror(errno));
            return false;
        }
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        created = false;
        sigprocmask(SIG_SETMASK, &callerMask, nullptr);
    }
    bool written = WriteAll(fd, data);
    int error = errno;
    if (path != nullptr && close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        if (created) unlink(path);
        Complain("cannot write " + (path != nullptr ? Quoted(path) : std::string("standard output")) + ": " +
                 std::strerror(error));
    }
    return written;
}

}  // namespace

int main(int argc, char* argv[]) {
    bool lf = false;
    const char* program = nullptr;
    enum { kProgram = 256, kVersion };
    const option options[] = {
        {"lf", no_argument, nullptr, 'l'},
        {"program", required_argument, nullptr, kProgram},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (;;) {
        int choice = getopt_long(argc, argv, ":lh", options, nullptr);
        if (choice == -1) break;
        switch (choice) {
        case 'l': lf = true; break;
        case kProgram: program = optarg; break;
        case 'h': return WriteAll(STDOUT_FILENO, kUsage) ? 0 : 1;
        case kVersion:
            return WriteAll(STDOUT_FILENO, std::string(kName) + " " SUBJSORT_VERSION "\n") ? 0 : 1;
        case ':':
            Complain(std::string("option ") + argv[optind - 1] + " needs a value (--help shows the usage)");
            return 1;
        default:
            Complain(std::string("unknown option ") + argv[optind - 1] + " (--help shows the usage)");
            return 1;
        }
    }
    if (argc - optind > 2) {
        Complain("at most an input and an output are named (--help shows the usage)");
        return 1;
    }
    const char* inputName = optind < argc && std::strcmp(argv[optind], "-") != 0 ? argv[optind] : nullptr;
    const char* outputName = optind + 1 < argc && std::strcmp(argv[optind + 1], "-") != 0 ? argv[optind + 1] : nullptr;

    // The input, whole, before anything is made: until then a signal leaves nothing behind.
    std::string input;
    int inputFd = STDIN_FILENO;
    if (inputName != nullptr) {
        inputFd = open(inputName, O_RDONLY | O_CLOEXEC);
        if (inputFd < 0) {
            Complain("cannot read " + Quoted(inputName) + ": " + std::strerror(errno));
            return 1;
        }
    }
    if (!ReadAll(inputFd, &input)) {
        Complain("cannot read " + (inputName != nullptr ? Quoted(inputName) : std::string("standard input")) + ": " +
                 std::strerror(errno));
        return 1;
    }
    if (inputName != nullptr) close(inputFd);

    sigset_t held = EndingSignals();
    sigset_t callerMask;
    sigprocmask(SIG_BLOCK, &held, &callerMask);
    struct sigaction childNote = {};
    childNote.sa_handler = NoteChild;
    sigemptyset(&childNote.sa_mask);
    sigaction(SIGCHLD, &childNote, nullptr);
    sigset_t childOnly;
    sigemptyset(&childOnly);
    sigaddset(&childOnly, SIGCHLD);
    sigprocmask(SIG_BLOCK, &childOnly, nullptr);

    Outcome outcome;
    bool ran = RunInScratch(ProgramPath(program), WithCrLf(input), callerMask, &outcome);
    if (outcome.signal != 0) EndBySignal(outcome.signal, callerMask);
    if (!ran) return 1;

    bool sorted = WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0 && outcome.messages.empty() &&
                  outcome.haveWork;
    if (!sorted) {
        if (!outcome.messages.empty()) {
            if (outcome.messages.back() != '\n') outcome.messages += '\n';
            WriteAll(STDERR_FILENO, outcome.messages);
        }
        if (WIFSIGNALED(outcome.status)) {
            Complain("subjsort was ended by signal " + std::to_string(WTERMSIG(outcome.status)) + " (" +
                     strsignal(WTERMSIG(outcome.status)) + ")");
        } else if (WEXITSTATUS(outcome.status) != 0 && outcome.messages.empty()) {
            Complain("subjsort ended with status " + std::to_string(WEXITSTATUS(outcome.status)));
        } else if (outcome.messages.empty()) {
            Complain("subjsort wrote no SUBJ.WRK");
        }
        return 1;
    }
    bool written = WriteOutput(outputName, lf ? WithLf(outcome.work) : outcome.work, callerMask);
    sigprocmask(SIG_SETMASK, &callerMask, nullptr);
    return written ? 0 : 1;
}
