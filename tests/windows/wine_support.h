// wine_support.h - what the tests of the Windows program under Wine share: shell commands, files, scratch folders.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "tests/shell_support.h"

namespace subjsort::wine_test {

// The programs under test: the Windows program (run through the Wine
// wrapper, in its prefix) and the Linux program built from the same core.
const std::string kWindowsProgram = SUBJSORT_WINDOWS_PROGRAM;
const std::string kWindowsTests = SUBJSORT_WINDOWS_TESTS;   // the Windows build's own test program
const std::string kLinuxProgram = SUBJSORT_LINUX_PROGRAM;
const std::string kWineRun = SUBJSORT_WINE_RUN;
const std::string kWinePrefix = SUBJSORT_WINE_PREFIX;
const std::string kBanner = "SORTING SUBJ.TXT TO SUBJ.WRK";

using shell_test::Quote;
using shell_test::ReadFile;
using shell_test::Shell;
using shell_test::WriteFile;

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
