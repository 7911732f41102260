// command_run.h - subjsort-file run for real: its arguments, its standard input, its signals and limits.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "binary_run.h"
#include "temp_dir.h"

#ifndef SUBJSORT_FILE_BINARY
#error "SUBJSORT_FILE_BINARY names the subjsort-file built beside the program"
#endif

namespace subjsort::files_test {

struct Command {
    explicit Command(std::vector<std::string> given = {}, std::string bytes = {})
        : arguments(std::move(given)), input(std::move(bytes)) {}
    Command& Ignoring(int number) {
        ignored.push_back(number);
        return *this;
    }
    Command& Limited(int resource, rlim_t value) {
        limits.push_back(Limit{resource, value});
        return *this;
    }
    Command& WithTmpdir(std::string path) {
        tmpdir = std::move(path);
        return *this;
    }

    std::vector<std::string> arguments;
    std::string input;                 // standard input's bytes
    std::string inputFrom;             // or standard input from this path (a FIFO, say)
    std::vector<int> ignored;          // ignored from the start, as nohup or a script's background job leave them
    std::vector<Limit> limits;
    std::string tmpdir;                // TMPDIR, when not empty
};

struct CommandResult {
    bool signaled = false;
    int code = -1;                     // exit status, or the signal's number when signaled
    bool timedOut = false;
    std::string out;
    std::string errors;
};

// A run under way: the command in `dir` (its working directory), its
// standard output and error in files of a scaffold directory of their own,
// so that `dir` holds only what the command made there.
class CommandProcess {
public:
    CommandProcess(const TempDir& dir, const Command& command) {
        scaffold_.Write("stdin", command.input);
        std::string in = command.inputFrom.empty() ? scaffold_.File("stdin") : command.inputFrom;
        std::string out = scaffold_.File("stdout");
        std::string err = scaffold_.File("stderr");
        // Closed by the exec: once it reads as ended, the command runs with
        // its signals as set here.
        int started[2];
        if (pipe2(started, O_CLOEXEC) != 0) std::abort();
        pid = fork();
        if (pid == 0) {
            close(started[0]);
            setsid();
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            for (int number = 1; number < NSIG; ++number) signal(number, SIG_DFL);
            for (int number : command.ignored) signal(number, SIG_IGN);
            umask(022);
            int inFd = open(in.c_str(), O_RDONLY);
            int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (inFd < 0 || outFd < 0 || errFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0 ||
                chdir(dir.path.c_str()) != 0) {
                _exit(126);
            }
            if (command.tmpdir.empty()) {
                unsetenv("TMPDIR");
            } else {
                setenv("TMPDIR", command.tmpdir.c_str(), 1);
            }
            for (const Limit& limit : command.limits) {
                struct rlimit value {limit.value, limit.value};
                if (setrlimit(limit.resource, &value) != 0) _exit(126);
            }
            std::vector<char*> argv{const_cast<char*>(SUBJSORT_FILE_BINARY)};
            for (const std::string& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(SUBJSORT_FILE_BINARY, argv.data());
            _exit(127);
        }
        close(started[1]);
        char ignored;
        while (read(started[0], &ignored, 1) < 0 && errno == EINTR) {
        }
        close(started[0]);
    }
    ~CommandProcess() {
        if (!waited_) Wait(30);
    }
    CommandProcess(const CommandProcess&) = delete;
    CommandProcess& operator=(const CommandProcess&) = delete;

    // True while the command has not ended (it is not reaped here).
    bool Running() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
    }

    // Waits at most `seconds` (then kills it with SIGKILL and says so).
    CommandResult Wait(int seconds = 60) {
        CommandResult result;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        for (;;) {
            pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                result.timedOut = true;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        waited_ = true;
        result.signaled = WIFSIGNALED(status);
        result.code = result.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
        result.out = scaffold_.Read("stdout");
        result.errors = scaffold_.Read("stderr");
        return result;
    }

    pid_t pid = -1;

private:
    TempDir scaffold_;
    bool waited_ = false;
};

inline CommandResult RunCommand(const TempDir& dir, const Command& command, int seconds = 60) {
    CommandProcess process(dir, command);
    return process.Wait(seconds);
}

// Everything in `dir` (not below it): a file as its bytes, a symbolic link
// as "-> " and its target, a FIFO as "|fifo", a directory as "/dir".
inline std::map<std::string, std::string> Listing(const std::string& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        struct stat facts {};
        lstat(entry.path().c_str(), &facts);
        if (S_ISLNK(facts.st_mode)) {
            entries[name] = "-> " + std::filesystem::read_symlink(entry.path()).string();
        } else if (S_ISFIFO(facts.st_mode)) {
            entries[name] = "|fifo";
        } else if (S_ISDIR(facts.st_mode)) {
            entries[name] = "/dir";
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return entries;
}

inline mode_t ModeOf(const std::string& path) {
    struct stat facts {};
    stat(path.c_str(), &facts);
    return facts.st_mode & 07777;
}

// `count` lines "<prefix><n>" each followed by `end`.
inline std::string Lines(int count, const std::string& prefix, const std::string& end) {
    std::string text;
    for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + end;
    return text;
}

}  // namespace subjsort::files_test
