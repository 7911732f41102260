// wine_support.h - what the tests of the Windows program under Wine share: shell commands, files, scratch folders.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace subjsort::wine_test {

// The programs under test: the Windows program (run through the Wine
// wrapper, in its prefix) and the Linux program built from the same core.
const std::string kWindowsProgram = SUBJSORT_WINDOWS_PROGRAM;
const std::string kWindowsTests = SUBJSORT_WINDOWS_TESTS;   // the Windows build's own test program
const std::string kLinuxProgram = SUBJSORT_LINUX_PROGRAM;
const std::string kWineRun = SUBJSORT_WINE_RUN;
const std::string kWinePrefix = SUBJSORT_WINE_PREFIX;
const std::string kBanner = "SORTING SUBJ.TXT TO SUBJ.WRK";

// Runs a shell command; returns its standard output, and its status in `status`.
inline std::string Shell(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (std::size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    int result = pclose(pipe);
    if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

inline std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0 || Shell("test -L " + Quote(path) + " && echo y") == "y\n"; }

// A fresh folder under /tmp, removed with all it holds at the end.
class Scratch {
public:
    Scratch() {
        char pattern[] = "/tmp/subjsort-wine-XXXXXX";
        char* made = mkdtemp(pattern);
        if (made == nullptr) std::abort();
        path_ = made;
    }
    ~Scratch() { Shell("chmod -R u+w " + Quote(path_) + " 2>/dev/null; rm -rf " + Quote(path_)); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::string& path() const { return path_; }
    std::string Path(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace subjsort::wine_test
