// command_line_test.cpp - the real binary's --help and --version, and every other argument ignored.
#include <sys/wait.h>

#include <optional>
#include <string>
#include <vector>

#include "files_support.h"
#include "temp_dir.h"

namespace subjsort::files_test {
namespace {

struct Ran {
    int status;          // exit status, -1 when it did not exit
    std::string out;     // standard output
    std::string errors;  // standard error
};

// Runs the real program in `dir` with `arguments`, with no terminal (a
// session of its own). Standard output goes to `outputPath` when given.
Ran RunWith(const TempDir& dir, const std::vector<std::string>& arguments,
            const std::optional<std::string>& outputPath = std::nullopt) {
    TempDir logs;
    std::string out = outputPath.value_or(logs.File("out"));
    pid_t child = fork();
    if (child == 0) {
        setsid();
        int none = open("/dev/null", O_RDONLY);
        int output = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int errors = open(logs.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (none < 0 || output < 0 || errors < 0 || chdir(dir.path.c_str()) != 0) _exit(99);
        dup2(none, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        std::vector<char*> argv{const_cast<char*>(SUBJSORT_BINARY)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(SUBJSORT_BINARY, argv.data());
        _exit(98);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return Ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, outputPath ? "" : logs.Read("out"),
               logs.Read("err")};
}

const std::string kInput = "bbb\r\nccc\r\naaa\r\n";
const std::string kOldWork = "old work file\r\n";
const std::string kVersionLine = std::string("subjsort ") + SUBJSORT_VERSION + "\n";

struct AnsweredCase {
    const char* name;
    std::vector<std::string> arguments;
    bool usage;  // true: the usage text; false: the version
};

void PrintTo(const AnsweredCase& c, std::ostream* os) { *os << c.name; }

class Answered : public ::testing::TestWithParam<AnsweredCase> {};

// The answer goes to standard output, and neither file is touched.
TEST_P(Answered, PrintsAndLeavesFilesAlone) {
    const AnsweredCase& c = GetParam();
    TempDir dir;
    dir.Write("SUBJ.TXT", kInput);
    dir.Write("SUBJ.WRK", kOldWork);
    Ran ran = RunWith(dir, c.arguments);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.errors, "");
    if (c.usage) {
        EXPECT_EQ(ran.out.rfind("Usage: subjsort\n", 0), 0u) << ran.out;
        EXPECT_NE(ran.out.find("--version"), std::string::npos) << ran.out;
        EXPECT_EQ(ran.out.back(), '\n');
    } else {
        EXPECT_EQ(ran.out, kVersionLine);
    }
    EXPECT_EQ(dir.Read("SUBJ.TXT"), kInput);
    EXPECT_EQ(dir.Read("SUBJ.WRK"), kOldWork);
}

INSTANTIATE_TEST_SUITE_P(Words, Answered,
                         ::testing::Values(AnsweredCase{"Help", {"--help"}, true},
                                           AnsweredCase{"Version", {"--version"}, false},
                                           AnsweredCase{"HelpWithMoreBehind", {"--help", "--version"}, true},
                                           AnsweredCase{"VersionWithMoreBehind", {"--version", "x"}, false}),
                         [](const auto& test) { return std::string(test.param.name); });

// In a directory without SUBJ.TXT the program would create it; the answer does not.
TEST(CommandLine, HelpInAnEmptyDirectoryCreatesNothing) {
    TempDir dir;
    Ran ran = RunWith(dir, {"--help"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_FALSE(dir.Exists("SUBJ.TXT"));
    EXPECT_FALSE(dir.Exists("SUBJ.WRK"));
}

// An answer that cannot be written is no success.
TEST(CommandLine, AnswerThatCannotBeWrittenFails) {
    TempDir dir;
    dir.Write("SUBJ.TXT", kInput);
    dir.Write("SUBJ.WRK", kOldWork);
    for (const char* word : {"--help", "--version"}) {
        Ran ran = RunWith(dir, {word}, std::string("/dev/full"));
        EXPECT_EQ(ran.status, 1) << word;
        EXPECT_EQ(ran.errors, "subjsort: cannot write to standard output\n") << word;
        EXPECT_EQ(dir.Read("SUBJ.WRK"), kOldWork) << word;
    }
}

// Every other argument, and the two words anywhere but first, is ignored:
// the program sorts as it does with none and writes nothing to the outputs.
class Ignored : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(Ignored, ProgramRunsAsWithoutArguments) {
    TempDir dir;
    dir.Write("SUBJ.TXT", kInput);
    dir.Write("SUBJ.WRK", kOldWork);
    Ran ran = RunWith(dir, GetParam());
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.errors, "");
    EXPECT_EQ(dir.Read("SUBJ.WRK"), "ccc\r\nbbb\r\naaa\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, Ignored,
    ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"-h"},
                      std::vector<std::string>{"-V"}, std::vector<std::string>{"help"},
                      std::vector<std::string>{"--HELP"}, std::vector<std::string>{"--help=yes"},
                      std::vector<std::string>{"--versio"}, std::vector<std::string>{"--version "},
                      std::vector<std::string>{""}, std::vector<std::string>{"SUBJ.TXT", "--help"},
                      std::vector<std::string>{"-", "--version"}, std::vector<std::string>{"/?"}));

}  // namespace
}  // namespace subjsort::files_test
