// wine_support.h - what the tests of the Windows program under Wine share: the programs, the prefix, scratch folders.
#pragma once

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

using shell_test::Exists;
using shell_test::Quote;
using shell_test::ReadFile;
using shell_test::Shell;
using shell_test::WriteFile;

// A fresh folder under /tmp for one test, removed with all it holds at the end.
class Scratch : public shell_test::Scratch {
public:
    Scratch() : shell_test::Scratch("subjsort-wine-") {}
};

}  // namespace subjsort::wine_test
