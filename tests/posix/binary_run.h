// binary_run.h - the real program run with no terminal in a temporary directory, under resource limits.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "temp_dir.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SUBJSORT_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SUBJSORT_SANITIZED 1
#endif

namespace subjsort::files_test {

inline const std::string kBanner = "SORTING SUBJ.TXT TO SUBJ.WRK";

// The screen's rows when the error trap reports `error` at `location`.
inline std::vector<std::string> TrapRows(int error, int location) {
    return {kBanner, "The program caused an Error " + std::to_string(error) + " !", "Press any key to continue...",
            "Error " + std::to_string(error) + " at pgm-ctr: " + std::to_string(location)};
}

inline std::vector<std::string> SplitRows(const std::string& text) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        rows.push_back(text.substr(start, end - start));
    return rows;
}

struct Limit {
    int resource;
    rlim_t value;
};

struct BinaryRun {
    bool exited = false;       // false: killed by a signal, or still running at the deadline
    int status = -1;           // exit status, or the signal's number when not exited
    bool timedOut = false;
    std::string out;           // standard output
    std::vector<std::string> rows;   // standard error's rows: the screen with no terminal
};

// No deadline: the run is waited for however long it takes.
constexpr int kNoDeadline = 0;

// Runs the real program in `dir` with no terminal (a session of its own,
// input from /dev/null, file mask 022) under `limits`. Standard error is a
// pipe read here, or one whose reader is already gone. A run still going
// after `seconds` is killed.
inline BinaryRun RunBinary(const TempDir& dir, const std::vector<Limit>& limits, bool closedStandardError = false,
                           int seconds = 20) {
    BinaryRun run;
    int out[2], errors[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(errors, O_CLOEXEC) != 0) return run;
    if (closedStandardError) {
        close(errors[0]);
        errors[0] = -1;
    }
    pid_t child = fork();
    if (child == 0) {
        setsid();
        int none = open("/dev/null", O_RDWR);
        dup2(none, STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        umask(022);
        for (const Limit& limit : limits) {
            struct rlimit value {limit.value, limit.value};
            if (setrlimit(limit.resource, &value) != 0) _exit(99);
        }
        if (chdir(dir.path.c_str()) != 0) _exit(99);
        execl(SUBJSORT_BINARY, SUBJSORT_BINARY, static_cast<char*>(nullptr));
        _exit(98);
    }
    close(out[1]);
    close(errors[1]);
    std::string errorText;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<pollfd> watch = {{out[0], POLLIN, 0}};
    if (errors[0] >= 0) watch.push_back({errors[0], POLLIN, 0});
    std::string* sinks[2] = {&run.out, &errorText};
    int open = static_cast<int>(watch.size());
    while (open > 0) {
        int wait = -1;
        if (seconds != kNoDeadline) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                run.timedOut = true;
                kill(child, SIGKILL);
                break;
            }
            wait = static_cast<int>(left.count());
        }
        if (poll(watch.data(), watch.size(), wait) <= 0) continue;
        for (std::size_t i = 0; i < watch.size(); ++i) {
            if (watch[i].fd < 0 || watch[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = read(watch[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(watch[i].fd);
                watch[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& entry : watch)
        if (entry.fd >= 0) close(entry.fd);
    int status = 0;
    waitpid(child, &status, 0);
    run.exited = WIFEXITED(status);
    run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
    run.rows = SplitRows(errorText);
    return run;
}

}  // namespace subjsort::files_test
