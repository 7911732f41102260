// companion_test.cpp - subjsort-file, the command for Unix files, run for real with the real program.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "binary_run.h"
#include "temp_dir.h"

#ifndef SUBJSORT_FILE_BINARY
#error "SUBJSORT_FILE_BINARY names the subjsort-file built beside the program"
#endif

namespace subjsort::files_test {
namespace {

struct CommandRun {
    int status = -1;          // exit status, or 128 + the signal that ended it
    std::string out;
    std::string errors;
};

// Runs subjsort-file with `arguments` in `dir`, its standard input from
// `input`, TMPDIR a folder of its own in `dir` (so that what it leaves
// behind is seen), and no terminal.
CommandRun RunCommand(const TempDir& dir, const std::vector<std::string>& arguments, const std::string& input) {
    dir.Write(".stdin", input);
    mkdir(dir.File(".tmp").c_str(), 0700);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        int in = open(dir.File(".stdin").c_str(), O_RDONLY);
        int out = open(dir.File(".stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(dir.File(".stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(dir.path.c_str()) != 0 || setenv("TMPDIR", dir.File(".tmp").c_str(), 1) != 0) {
            _exit(126);
        }
        std::vector<char*> argv{const_cast<char*>(SUBJSORT_FILE_BINARY)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(SUBJSORT_FILE_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    CommandRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = dir.Read(".stdout");
    run.errors = dir.Read(".stderr");
    return run;
}

// The names in the command's TMPDIR: what a run left behind.
std::vector<std::string> LeftBehind(const TempDir& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.File(".tmp"))) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// A stand-in for the program: a shell script that prepares the scratch
// folder in a way no input can, then runs the real program there.
std::string Wrapper(const TempDir& dir, const std::string& before) {
    std::string path = dir.File("wrapped-subjsort");
    dir.Write("wrapped-subjsort", "#!/bin/sh\n" + before + "\nexec '" + std::string(SUBJSORT_BINARY) + "'\n");
    chmod(path.c_str(), 0755);
    return "--program=" + path;
}

std::string Lines(int count, const char* prefix, const char* end) {
    std::string text;
    for (int i = 0; i < count; ++i) text += prefix + std::to_string(i) + end;
    return text;
}

std::vector<std::string> Rows(std::initializer_list<std::string> rows) { return rows; }

// ---- Whole runs: input, arguments, and what comes out ---------------------------

struct Case {
    const char* name;
    std::string input;
    std::string before;                 // the wrapper's preparation; empty: the real program as it is
    std::vector<std::string> arguments;
    int status;
    std::string out;                    // standard output
    std::vector<std::string> errors;    // standard error's rows
};

const std::string kSortedCrLf = "quinces\r\npears\r\napples\r\n";

const Case kCases[] = {
    {"LfLines", "pears\napples\nquinces\n", "", {}, 0, kSortedCrLf, {}},
    {"LastLineWithoutEnd", "pears\napples\nquinces", "", {}, 0, kSortedCrLf, {}},
    {"CrLfLinesAsTheyAre", "pears\r\napples\r\nquinces\r\n", "", {}, 0, kSortedCrLf, {}},
    {"MixedLineEnds", "pears\r\napples\nquinces\r", "", {}, 0, kSortedCrLf, {}},
    {"EndOfFileMarkStaysBehind", "pears\napples\nquinces\x1a\x1a", "", {}, 0, kSortedCrLf, {}},
    {"LfOption", "pears\napples\nquinces\n", "", {"--lf"}, 0, "quinces\npears\napples\n", {}},
    {"ShortLfOption", "b\n\na\n", "", {"-l"}, 0, "b\na\n\n", {}},
    {"DashIsStandardInput", "b\na\n", "", {"-", "-"}, 0, "b\r\na\r\n", {}},
    {"KeysOfThirtyTwoBytes", std::string(32, 'k') + "1\n" + std::string(32, 'k') + "2\nz\n", "", {"--lf"}, 0,
     "z\n" + std::string(32, 'k') + "1\n" + std::string(32, 'k') + "2\n", {}},
    // The program's refusals and errors: status 1, its rows on standard error, no output.
    {"EmptyInputRefused", "", "", {}, 1, "", Rows({kBanner, "File SUBJ.TXT contains no information!"})},
    {"TooManyLinesRefused", std::string(32768, '\n'), "", {}, 1, "",
     Rows({kBanner, "Sorry, your .MAP file has too many lines for this program to handle."})},
    {"CtrlZBeforeTheEndError62", "b\n\x1a\na\n", "", {}, 1, "", TrapRows(62, 881)},
    {"LineTooLongError15", std::string(32751, 'x') + "\n", "", {}, 1, "", TrapRows(15, 881)},
    {"TooManyStringsError14", Lines(30720, "s", "\n"), "", {}, 1, "",
     Rows({kBanner, "Error 14 at pgm-ctr: 1221"})},
    {"DiskFullError61", "b\na\n", "ln -s /dev/full SUBJ.WRK", {}, 1, "", TrapRows(61, 1164)},
    {"WorkFileInTheWayError75", "b\na\n", "mkdir SUBJ.WRK", {}, 1, "", TrapRows(75, 1086)},
    {"InputUnreadableError75", "b\na\n", "rm SUBJ.TXT && mkdir SUBJ.TXT", {}, 1, "", TrapRows(75, 446)},
    // What the program writes to standard output (its "Program too big", with
    // no line end) is a failure too: a stand-in writes it.
    {"StandardOutputMeansFailure", "b\na\n", "printf 'Program too big'; exit 0", {}, 1, "", Rows({"Program too big"})},
    // The command's own failures.
    {"ProgramMissing", "b\na\n", "", {"--program=/nonexistent/subjsort"}, 1, "",
     Rows({"subjsort-file: cannot run '/nonexistent/subjsort': No such file or directory"})},
    {"ProgramEndedBySignal", "b\na\n", "kill -TERM $$", {}, 1, "",
     Rows({"subjsort-file: subjsort was ended by signal 15 (Terminated)"})},
    {"InputMissing", "", "", {"no such file"}, 1, "",
     Rows({"subjsort-file: cannot read 'no such file': No such file or directory"})},
    {"UnknownOption", "", "", {"--sort"}, 1, "",
     Rows({"subjsort-file: unknown option --sort (--help shows the usage)"})},
    {"TooManyNames", "", "", {"a", "b", "c"}, 1, "",
     Rows({"subjsort-file: at most an input and an output are named (--help shows the usage)"})},
};

class Companion : public ::testing::TestWithParam<Case> {};

TEST_P(Companion, SortsOrReportsAndLeavesNothing) {
    const Case& c = GetParam();
    TempDir dir;
    std::vector<std::string> arguments = c.arguments;
    if (!c.before.empty()) arguments.insert(arguments.begin(), Wrapper(dir, c.before));
    CommandRun run = RunCommand(dir, arguments, c.input);
    EXPECT_EQ(run.status, c.status) << run.errors;
    EXPECT_TRUE(run.out == c.out) << "output: " << testing::PrintToString(run.out);
    EXPECT_EQ(SplitRows(run.errors), c.errors) << run.errors;
    EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Runs, Companion, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Files by name ----------------------------------------------------------------

// Names that a shell would take apart, or an option parser take for options,
// reach the files as they are.
TEST(CompanionFiles, AwkwardNamesAreFilesAsGiven) {
    struct Names {
        std::vector<std::string> arguments;
        const char* input;
        const char* output;
    };
    const Names cases[] = {
        {{"in put.txt", "out put.txt"}, "in put.txt", "out put.txt"},
        {{"--", "-in", "-out"}, "-in", "-out"},
        {{"./-", "./--lf"}, "-", "--lf"},
        {{"$(touch HACKED);'x'", "`touch HACKED`\"y\""}, "$(touch HACKED);'x'", "`touch HACKED`\"y\""},
        {{"--lf", "--", "--program=x", "-l"}, "--program=x", "-l"},
    };
    for (const Names& names : cases) {
        TempDir dir;
        dir.Write(names.input, "b\na\nc\n");
        CommandRun run = RunCommand(dir, names.arguments, "");
        EXPECT_EQ(run.status, 0) << names.input << ": " << run.errors;
        std::string lineEnd = names.arguments[0] == "--lf" ? "\n" : "\r\n";
        EXPECT_EQ(dir.Read(names.output), "c" + lineEnd + "b" + lineEnd + "a" + lineEnd) << names.output;
        EXPECT_EQ(dir.Read(names.input), "b\na\nc\n") << names.input;
        EXPECT_FALSE(dir.Exists("HACKED"));
        EXPECT_EQ(run.out, "");
    }
}

// The output is written only after a sort that worked: the same file may be
// input and output, and a failed sort leaves an existing output as it was.
TEST(CompanionFiles, OutputOnlyAfterASuccessfulSort) {
    TempDir dir;
    dir.Write("list", "b\na\nc\n");
    CommandRun run = RunCommand(dir, {"--lf", "list", "list"}, "");
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(dir.Read("list"), "c\nb\na\n");

    dir.Write("empty", "");
    dir.Write("kept", "old\n");
    run = RunCommand(dir, {"empty", "kept"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(dir.Read("kept"), "old\n");
    run = RunCommand(dir, {"empty", "new"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(dir.Exists("new"));
}

TEST(CompanionFiles, OutputThatCannotBeWritten) {
    TempDir dir;
    CommandRun run = RunCommand(dir, {"-", "no/such/folder"}, "a\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(SplitRows(run.errors),
              std::vector<std::string>{"subjsort-file: cannot write 'no/such/folder': No such file or directory"});
    run = RunCommand(dir, {"-", "/dev/full"}, "a\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(SplitRows(run.errors),
              std::vector<std::string>{"subjsort-file: cannot write '/dev/full': No space left on device"});
    EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{});
}

TEST(CompanionFiles, HelpAndVersion) {
    TempDir dir;
    CommandRun help = RunCommand(dir, {"--help"}, "");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: subjsort-file [OPTION]... [INPUT [OUTPUT]]\n", 0), 0u) << help.out;
    CommandRun version = RunCommand(dir, {"--version"}, "");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("subjsort-file ") + SUBJSORT_VERSION + "\n");
    EXPECT_FALSE(dir.Exists(".tmp/SUBJ.TXT"));
}

// ---- Signals ------------------------------------------------------------------------

// A signal while the program runs: the program is stopped, the scratch folder
// removed, and the signal ends the command as it would have. The stand-in
// program marks that it started, then waits.
TEST(CompanionSignals, EveryEndingSignalLeavesNothingBehind) {
    for (int number : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGABRT, SIGSEGV,
                       SIGRTMIN}) {
        SCOPED_TRACE(strsignal(number));
        TempDir dir;
        std::string started = dir.File("started");
        std::string program = Wrapper(dir, "echo $$ > '" + started + "'; sleep 30");
        pid_t command = fork();
        if (command == 0) {
            std::string tmp = dir.File(".tmp");
            mkdir(tmp.c_str(), 0700);
            // Where a core file would land, and allowed to.
            struct rlimit core = {RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_CORE, &core);
            if (chdir(dir.path.c_str()) != 0) _exit(126);
            setenv("TMPDIR", tmp.c_str(), 1);
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            int out = open(dir.File(".out").c_str(), O_WRONLY | O_CREAT, 0600);
            dup2(out, 1);
            dup2(out, 2);
            // The signals as a shell would leave them to a command it starts.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            signal(SIGPIPE, SIG_DFL);
            execl(SUBJSORT_FILE_BINARY, SUBJSORT_FILE_BINARY, program.c_str(), nullptr);
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (dir.Read("started").empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(dir.Read("started").empty()) << "the program did not start";
        pid_t program_pid = std::stoi(dir.Read("started"));
        EXPECT_EQ(LeftBehind(dir).size(), 1u);   // the scratch folder, while it runs
        kill(command, number);
        int status = 0;
        waitpid(command, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), number);
        }
        EXPECT_EQ(LeftBehind(dir), std::vector<std::string>{});
        for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
            std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == ".tmp" || name == ".out" || name == "started" || name == "wrapped-subjsort") << name;
        }
        // The program is gone too (killed and reaped).
        EXPECT_NE(kill(program_pid, 0), 0);
    }
}

}  // namespace
}  // namespace subjsort::files_test
