// shell_support.h - what tests that drive programs through a shell share: commands, quoting, whole files, scratch folders.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace subjsort::shell_test {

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

// `text` as one word of a shell command.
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

// A name is there, be it a file, a folder or a link (dangling ones included).
inline bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0 || Shell("test -L " + Quote(path) + " && echo y") == "y\n";
}

// A fresh folder under /tmp named `prefix` and six characters of its own,
// removed with all it holds at the end, read-only files included.
class Scratch {
public:
    explicit Scratch(const std::string& prefix) {
        std::string pattern = "/tmp/" + prefix + "XXXXXX";
        char* made = mkdtemp(pattern.data());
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

}  // namespace subjsort::shell_test
