// same_results_test.cpp - the Windows program under Wine and the Linux program, run headless on the same folders, agree byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

#include "tests/windows/wine_support.h"

namespace subjsort::wine_test {
namespace {

// What one run left: its status, its output streams and the two files.
struct RunResult {
    int status = -1;
    std::string output;
    std::string log;       // standard error: the screen's rows, headless
    bool workMade = false;
    std::string work;      // SUBJ.WRK
    bool inputThere = false;
    std::string input;     // SUBJ.TXT afterwards
};

// Runs one program with no console or terminal in `folder`. The Linux
// program gets a session of its own (no controlling terminal); the Windows
// program, with its standard handles redirected, gets no console from Wine.
RunResult RunHeadless(const std::string& folder, bool windows, const std::string& arguments = "") {
    std::string program = windows ? kWineRun + " " + Quote(kWinePrefix) + " " + Quote(kWindowsProgram)
                                  : "setsid -w " + Quote(kLinuxProgram);
    std::string streams = folder + ".streams";
    Shell("mkdir -p " + Quote(streams));
    RunResult result;
    std::string status = Shell("cd " + Quote(folder) + " && timeout 60 " + program + arguments + " </dev/null >" +
                               Quote(streams + "/out") + " 2>" + Quote(streams + "/err") + "; echo $?");
    result.status = std::atoi(status.c_str());
    result.output = ReadFile(streams + "/out");
    result.log = ReadFile(streams + "/err");
    result.workMade = Exists(folder + "/SUBJ.WRK");
    if (result.workMade) result.work = ReadFile(folder + "/SUBJ.WRK");
    result.inputThere = Exists(folder + "/SUBJ.TXT");
    if (result.inputThere) result.input = ReadFile(folder + "/SUBJ.TXT");
    return result;
}

// Prepares a folder the same way twice, runs each program in its own, and
// expects the same outcome in every respect. Returns the Windows run.
RunResult ExpectSameResults(const Scratch& scratch, const std::function<void(const std::string&)>& prepare,
                            const std::string& label) {
    std::string linuxFolder = scratch.Path(label + "-linux");
    std::string windowsFolder = scratch.Path(label + "-windows");
    Shell("mkdir -p " + Quote(linuxFolder) + " " + Quote(windowsFolder));
    prepare(linuxFolder);
    prepare(windowsFolder);
    RunResult onLinux = RunHeadless(linuxFolder, false);
    RunResult onWindows = RunHeadless(windowsFolder, true);
    EXPECT_EQ(onLinux.status, 0) << label;
    EXPECT_EQ(onWindows.status, 0) << label;
    EXPECT_EQ(onWindows.output, onLinux.output) << label;
    EXPECT_EQ(onWindows.log, onLinux.log) << label;
    EXPECT_EQ(onWindows.workMade, onLinux.workMade) << label;
    EXPECT_TRUE(onWindows.work == onLinux.work)
        << label << ": SUBJ.WRK differs (" << onWindows.work.size() << " bytes on Windows, " << onLinux.work.size()
        << " on Linux)";
    EXPECT_EQ(onWindows.inputThere, onLinux.inputThere) << label;
    EXPECT_TRUE(onWindows.input == onLinux.input) << label << ": SUBJ.TXT differs";
    return onWindows;
}

std::function<void(const std::string&)> InputOf(const std::string& bytes) {
    return [bytes](const std::string& folder) { WriteFile(folder + "/SUBJ.TXT", bytes); };
}

std::string Lines(std::size_t count, const std::string& line) {
    std::string bytes;
    for (std::size_t i = 0; i < count; ++i) bytes += line;
    return bytes;
}

std::string EveryByte() {
    std::string bytes;
    for (int value = 255; value >= 0; --value) {
        if (value == 13 || value == 10 || value == 26) continue;
        bytes += static_cast<char>(value);
        bytes += value % 7 == 0 ? "\r\n" : "";
    }
    return bytes + "\r\n\x1a" + "after the end\r\n";
}

// A folder, the one thing the log must hold (empty: the log must be empty, as
// after a normal run), and what SUBJ.WRK must then be (nullptr: not made).
struct FolderCase {
    const char* name;
    std::function<void(const std::string&)> prepare;
    std::string logHolds;
    const char* work;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class SameResults : public ::testing::TestWithParam<FolderCase> {};

TEST_P(SameResults, OnBothSystems) {
    const FolderCase& c = GetParam();
    Scratch scratch;
    RunResult onWindows = ExpectSameResults(scratch, c.prepare, c.name);
    if (c.logHolds.empty())
        EXPECT_EQ(onWindows.log, "");
    else
        EXPECT_NE(onWindows.log.find(c.logHolds), std::string::npos) << onWindows.log;
    if (c.work == nullptr)
        EXPECT_FALSE(onWindows.workMade);
    else
        EXPECT_TRUE(onWindows.work == c.work) << onWindows.work.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SameResults,
    ::testing::Values(
        FolderCase{"SortsLines", InputOf("b\r\na\r\nc\r\n"), "", "c\r\nb\r\na\r\n"},
        FolderCase{"EmptyInputRefused", InputOf(""), "File SUBJ.TXT contains no information!", nullptr},
        FolderCase{"MissingInputMadeEmpty", [](const std::string&) {}, "contains no information", nullptr},
        FolderCase{"LineFeedsAlone", InputOf("b\na\nc\n"), "Error 62 at pgm-ctr: 881", nullptr},
        FolderCase{"NoLineFeed", InputOf("abc"), "Error 9 at pgm-ctr: ", nullptr},
        FolderCase{"LineTooLong", InputOf(std::string(32751, 'x') + "\r\n"), "Error 15 at pgm-ctr: ", nullptr},
        FolderCase{"TooManyLines", InputOf(Lines(32768, "\r\n")), "too many lines", nullptr},
        FolderCase{"EveryByteValue", InputOf(EveryByte()), kBanner + "\n", nullptr},
        FolderCase{"OldWorkFileReplaced",
                   [](const std::string& folder) {
                       WriteFile(folder + "/SUBJ.TXT", "a\r\nb\r\n");
                       WriteFile(folder + "/SUBJ.WRK", std::string(5000, 'o'));
                   },
                   "", "b\r\na\r\n"},
        FolderCase{"ReadOnlyWorkFileLeftAlone",
                   [](const std::string& folder) {
                       WriteFile(folder + "/SUBJ.TXT", "a\r\nb\r\n");
                       WriteFile(folder + "/SUBJ.WRK", "keep\r\n");
                       Shell("chmod a-w " + Quote(folder + "/SUBJ.WRK"));
                   },
                   "Error 75 at pgm-ctr: 1086", "keep\r\n"},
        FolderCase{"WorkFileIsAFolder",
                   [](const std::string& folder) {
                       WriteFile(folder + "/SUBJ.TXT", "a\r\n");
                       Shell("mkdir " + Quote(folder + "/SUBJ.WRK"));
                   },
                   "Error 75 at pgm-ctr: 1086", ""},
        FolderCase{"WorkFileLinksToItself",
                   [](const std::string& folder) {
                       WriteFile(folder + "/SUBJ.TXT", "a\r\n");
                       Shell("ln -s SUBJ.WRK " + Quote(folder + "/SUBJ.WRK"));
                   },
                   "Error 76 at pgm-ctr: 1086", ""},
        FolderCase{"InputIsAFolder", [](const std::string& folder) { Shell("mkdir " + Quote(folder + "/SUBJ.TXT")); },
                   "Error 75 at pgm-ctr: ", nullptr}),
    [](const auto& test) { return std::string(test.param.name); });

// Six instances of the Windows program at once in one folder, fifty times
// over: whichever makes SUBJ.WRK (or SUBJ.TXT, when it is missing) first,
// the others open it as DOS's create does. Each shows what a lone run
// shows, and SUBJ.WRK holds one run's whole output. Under load Wine's
// server now and then drops a program as it starts (no output, a failing
// status: see tests/run.sh); a round with such a start is run again, a few
// times in all at most.
TEST(InstancesTogether, EachRunsAsALoneRunDoes) {
    constexpr int kInstances = 6;
    constexpr int kRounds = 50;
    constexpr int kDropsAllowed = 3;
    std::string input;
    for (int line = 0; line < 2000; ++line) input += std::to_string((line * 7919) % 2000) + " line\r\n";
    for (bool withInput : {true, false}) {
        SCOPED_TRACE(withInput ? "SUBJ.WRK missing" : "SUBJ.TXT missing");
        Scratch scratch;
        std::string lone = scratch.Path("lone");
        Shell("mkdir -p " + Quote(lone));
        if (withInput) WriteFile(lone + "/SUBJ.TXT", input);
        RunResult alone = RunHeadless(lone, true);
        ASSERT_EQ(alone.status, 0);
        // Runs the rounds named in `which` (folders rounds/N, made afresh).
        auto runRounds = [&](const std::string& which) {
            Shell("cd " + Quote(scratch.Path("")) + " && mkdir -p rounds && for r in " + which +
                  "; do rm -rf rounds/$r; mkdir rounds/$r; " + (withInput ? "cp lone/SUBJ.TXT rounds/$r/; " : "") +
                  "for i in $(seq " + std::to_string(kInstances) + "); do (cd rounds/$r && timeout 60 " + kWineRun +
                  " " + Quote(kWinePrefix) + " " + Quote(kWindowsProgram) +
                  " </dev/null >out.$i 2>err.$i; echo $? >status.$i) & done; wait; done");
        };
        std::string all;
        for (int round = 1; round <= kRounds; ++round) all += std::to_string(round) + " ";
        runRounds(all);
        int failedRuns = 0, badWork = 0, drops = 0;
        for (int round = 1; round <= kRounds; ++round) {
            std::string folder = scratch.Path("rounds/" + std::to_string(round));
            for (int again = 0;; ++again) {
                bool dropped = false;
                for (int instance = 1; instance <= kInstances; ++instance) {
                    std::string at = "." + std::to_string(instance);
                    std::string status = ReadFile(folder + "/status" + at);
                    std::string log = ReadFile(folder + "/err" + at);
                    if (status != "0\n" && log.empty() && ReadFile(folder + "/out" + at).empty()) dropped = true;
                }
                if (!dropped || drops == kDropsAllowed) break;
                ++drops;
                runRounds(std::to_string(round));
            }
            for (int instance = 1; instance <= kInstances; ++instance) {
                std::string at = "." + std::to_string(instance);
                std::string status = ReadFile(folder + "/status" + at);
                std::string log = ReadFile(folder + "/err" + at);
                if (status == "0\n" && log == alone.log) continue;
                if (++failedRuns == 1) ADD_FAILURE() << "round " << round << ": status " << status << log;
            }
            bool made = Exists(folder + "/SUBJ.WRK");
            if (made != alone.workMade || (made && ReadFile(folder + "/SUBJ.WRK") != alone.work)) ++badWork;
        }
        EXPECT_EQ(failedRuns, 0) << "of " << kInstances * kRounds << " runs (" << drops << " rounds run again)";
        EXPECT_EQ(badWork, 0) << "of " << kRounds << " rounds left SUBJ.WRK other than one run's output";
    }
}

// A full disk while SUBJ.WRK is written: both programs keep exactly what
// fitted and charge the cut to the same request. Needs a small file system
// of its own (mounted as root).
// Each line feed as CR LF: how a Windows program's standard output ends
// its lines in text mode.
std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// --help and --version: the same texts from both programs (lines ended by
// CR LF on Windows), but that the Windows usage sends its reader to the
// README.TXT beside the program where the Linux one names the manual page;
// exit status 0, and neither file touched; any other argument is ignored and
// the job done.
TEST(SameResultsForArguments, AnsweredOrIgnoredAlike) {
    struct Case {
        const char* arguments;
        const char* outputStarts;   // the answer's start; nullptr: no answer, a normal run
    };
    const std::string version = std::string("subjsort ") + SUBJSORT_VERSION + "\n";
    const Case cases[] = {{" --help", "Usage: subjsort\n"},
                          {" --version", version.c_str()},
                          {" --helps", nullptr},
                          {" x --version", nullptr}};
    for (const Case& c : cases) {
        Scratch scratch;
        RunResult runs[2];
        for (bool windows : {false, true}) {
            std::string folder = scratch.Path(windows ? "windows" : "linux");
            Shell("mkdir -p " + Quote(folder));
            WriteFile(folder + "/SUBJ.TXT", "a\r\nb\r\n");
            WriteFile(folder + "/SUBJ.WRK", "old\r\n");
            runs[windows] = RunHeadless(folder, windows, c.arguments);
        }
        const RunResult& onWindows = runs[1];
        std::string expected = runs[0].output;
        const std::string manual = "See subjsort(1) ";
        std::size_t at = expected.find(manual);
        if (at != std::string::npos) expected.replace(at, manual.size(), "See README.TXT ");
        EXPECT_EQ(at != std::string::npos, std::string(c.arguments) == " --help") << runs[0].output;
        EXPECT_EQ(onWindows.status, 0) << c.arguments;
        EXPECT_EQ(onWindows.output, WithCrLf(expected)) << c.arguments;
        EXPECT_EQ(onWindows.log, runs[0].log) << c.arguments;
        EXPECT_EQ(onWindows.log, "") << c.arguments;
        if (c.outputStarts != nullptr) {
            EXPECT_EQ(runs[0].output.rfind(c.outputStarts, 0), 0u) << c.arguments << ": " << runs[0].output;
            EXPECT_EQ(onWindows.work, "old\r\n") << c.arguments;
        } else {
            EXPECT_EQ(onWindows.output, "") << c.arguments;
            EXPECT_EQ(onWindows.work, "b\r\na\r\n") << c.arguments;
        }
    }
}

// "/?" alone: the Windows program answers with a usage in the style of the
// console's commands and touches no file; the Linux program takes it for a
// path and ignores it, as every other argument. Any other use of "/?" is
// ignored by both.
TEST(SlashQuestion, AnsweredOnWindowsAloneAndIgnoredElsewhere) {
    const std::string usage = WithCrLf(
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
        "the usage and the version.\n");
    struct Case {
        const char* arguments;   // as the shell is given them
        bool answeredOnWindows;
    };
    const Case cases[] = {{" '/?'", true},     {" '/?' x", false}, {" x '/?'", false},
                          {" '/?x'", false},   {" '-?'", false},   {" '/h'", false},
                          {" '/?' '/?'", false}};
    for (const Case& c : cases) {
        Scratch scratch;
        for (bool windows : {false, true}) {
            std::string folder = scratch.Path(windows ? "windows" : "linux");
            Shell("mkdir -p " + Quote(folder));
            WriteFile(folder + "/SUBJ.TXT", "a\r\nb\r\n");
            WriteFile(folder + "/SUBJ.WRK", "old\r\n");
            RunResult run = RunHeadless(folder, windows, c.arguments);
            bool answered = windows && c.answeredOnWindows;
            std::string label = std::string(windows ? "windows" : "linux") + c.arguments;
            EXPECT_EQ(run.status, 0) << label;
            EXPECT_EQ(run.log, "") << label;
            EXPECT_EQ(run.output, answered ? usage : "") << label;
            EXPECT_EQ(run.work, answered ? "old\r\n" : "b\r\na\r\n") << label;
            EXPECT_EQ(run.input, "a\r\nb\r\n") << label;
        }
    }
}

TEST(SameResultsOnFullDisk, KeepWhatFittedAndReport61) {
    Scratch scratch;
    std::string disk = scratch.Path("disk");
    Shell("mkdir -p " + Quote(disk));
    int status = -1;
    Shell("mount -t tmpfs -o size=512k tmpfs " + Quote(disk) + " 2>/dev/null", &status);
    if (status != 0) GTEST_SKIP() << "cannot mount a small file system here (needs root)";
    std::mt19937 random(7);
    std::string input;
    while (input.size() < 160 * 1024) {
        std::string line(static_cast<std::size_t>(random() % 120), 'a');
        for (char& byte : line) byte = static_cast<char>('a' + random() % 26);
        input += line + "\r\n";
    }
    // Each run on a fresh file system of the same size.
    for (bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "windows" : "linux");
        WriteFile(disk + "/SUBJ.TXT", input);
        WriteFile(disk + "/pad", std::string(280 * 1024, 'p'));
        Shell("rm -f " + Quote(disk + "/SUBJ.WRK"));
        RunResult result = RunHeadless(disk, windows);
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.log.find("Error 61 at pgm-ctr: 116"), std::string::npos) << result.log;
        EXPECT_GT(result.work.size(), 0u);
        EXPECT_LT(result.work.size(), input.size());
        Shell("mv " + Quote(disk + "/SUBJ.WRK") + " " + Quote(scratch.Path(windows ? "windows.wrk" : "linux.wrk")) +
              "; cp " + Quote(disk + ".streams/err") + " " + Quote(scratch.Path(windows ? "windows.err" : "linux.err")));
    }
    Shell("umount " + Quote(disk));
    EXPECT_TRUE(ReadFile(scratch.Path("windows.wrk")) == ReadFile(scratch.Path("linux.wrk")));
    EXPECT_EQ(ReadFile(scratch.Path("windows.err")), ReadFile(scratch.Path("linux.err")));
}

// --- Random inputs --------------------------------------------------------------------

// A random SUBJ.TXT: CR LF lines of every kind of byte, keys that share
// long beginnings, empty lines; in some inputs a stray LF, a lone CR, a
// Ctrl+Z or a missing last line end.
std::string RandomInput(std::mt19937& random) {
    auto below = [&](unsigned limit) { return static_cast<unsigned>(random() % limit); };
    std::string bytes;
    unsigned lines = below(8) == 0 ? below(3000) : below(200);
    std::vector<std::string> stems = {"", "SUBJECT ", std::string(31, 'k'), std::string(40, 'k')};
    // One input in four has one odd line end somewhere.
    unsigned oddLine = below(4) == 0 && lines > 0 ? below(lines) : lines;
    unsigned oddKind = below(3);
    for (unsigned line = 0; line < lines; ++line) {
        std::string text = stems[below(static_cast<unsigned>(stems.size()))];
        unsigned length = below(10) == 0 ? below(600) : below(50);
        for (unsigned i = 0; i < length; ++i) {
            unsigned kind = below(10);
            char byte = kind < 6 ? static_cast<char>('a' + below(26))
                        : kind < 8 ? static_cast<char>('A' + below(4))
                                   : static_cast<char>(below(256));
            if (byte == '\r' || byte == '\n' || byte == '\x1a') byte = 'z';
            text += byte;
        }
        bytes += text;
        bool odd = line == oddLine;
        bytes += !odd ? "\r\n" : oddKind == 0 ? "\n" : oddKind == 1 ? "\r" : "\x1a\r\n";
    }
    if (below(6) == 0) bytes += "no line end";
    return bytes;
}

TEST(SameResultsOnRandomInputs, WorkFileAndScreenAgree) {
    std::uint32_t seed = std::getenv("SUBJSORT_SEED") != nullptr
                             ? static_cast<std::uint32_t>(std::strtoul(std::getenv("SUBJSORT_SEED"), nullptr, 10))
                             : static_cast<std::uint32_t>(std::time(nullptr));
    std::printf("SUBJSORT_SEED=%u\n", seed);
    std::mt19937 random(seed);
    Scratch scratch;
    int sorted = 0;
    for (int round = 0; round < 40; ++round) {
        std::string input = RandomInput(random);
        std::string label = "round-" + std::to_string(round);
        SCOPED_TRACE(label + " of SUBJSORT_SEED=" + std::to_string(seed));
        RunResult onWindows = ExpectSameResults(scratch, InputOf(input), label);
        if (onWindows.workMade && !onWindows.work.empty()) ++sorted;
        if (HasFailure()) break;   // the folders of the first difference are kept in the log
    }
    // Most rounds are whole sorts, not refusals.
    EXPECT_GT(sorted, 20);
}

}  // namespace
}  // namespace subjsort::wine_test
