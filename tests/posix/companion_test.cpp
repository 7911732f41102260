// companion_test.cpp - subjsort-file, the command for Unix files, run for real.
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "binary_run.h"
#include "command_run.h"
#include "temp_dir.h"

namespace subjsort::files_test {
namespace {

using Files = std::map<std::string, std::string>;

// The lines of `text` (each ended by LF) in descending order of their first
// 32 bytes, as unsigned bytes; only for lines whose keys differ, where any
// exact sort gives this order.
std::string SortedDescending(const std::string& text, const std::string& end) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, stop; (stop = text.find('\n', start)) != std::string::npos; start = stop + 1)
        lines.push_back(text.substr(start, stop - start));
    std::sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        std::string ka = a.substr(0, 32), kb = b.substr(0, 32);
        return std::lexicographical_compare(kb.begin(), kb.end(), ka.begin(), ka.end(),
                                            [](char x, char y) { return static_cast<unsigned char>(x) <
                                                                        static_cast<unsigned char>(y); });
    });
    std::string out;
    for (const std::string& line : lines) out += line + end;
    return out;
}

// ---- The table: input, arguments and files, and what comes out -----------------

struct Case {
    const char* name;
    std::string input;                  // standard input
    std::vector<std::string> arguments;
    void (*prepare)(const TempDir&);    // the directory before the run; nullptr: empty
    int status;
    std::string out;                    // standard output
    std::vector<std::string> errors;    // standard error's rows
    Files after;                        // everything in the directory afterwards
};

const std::string kSorted = "quinces\npears\napples\n";
const std::string kSortedCrLf = "quinces\r\npears\r\napples\r\n";
const std::string kUnsorted = "pears\napples\nquinces\n";

void OldOutput(const TempDir& dir) { dir.Write("out", "old\n"); }
void ReadOnlyOutput(const TempDir& dir) {
    dir.Write("out", "old\n");
    chmod(dir.File("out").c_str(), 0444);
}
void ListInPlace(const TempDir& dir) { dir.Write("list", kUnsorted); }
void LinkToOutput(const TempDir& dir) {
    dir.Write("target", "old\n");
    if (symlink("target", dir.File("link").c_str()) != 0) std::abort();
}
void OutputDirectory(const TempDir& dir) { mkdir(dir.File("d").c_str(), 0755); }
void DashNamedInput(const TempDir& dir) { dir.Write("-in", kUnsorted); }

const Case kCases[] = {
    // Line ends the program would read otherwise than the input means them:
    // a CR alone ends a line there, Ctrl+Z ends the data.
    {"CrWithoutLfInsideALine", "x\ry\nz\nw\n", {"--lf"}, nullptr, 0, "z\ny\nx\nw\n", {}, {}},
    {"OldMacLineEnds", "a\rb\rc\r", {}, nullptr, 0, "c\nb\na\n", {}, {}},
    {"CrBeforeCrLf", "a\r\r\nb\nc\n", {}, nullptr, 0, "c\nb\na\n\n", {}, {}},
    {"CtrlZInsideALine", "x\nab\x1a" "cd\n", {}, nullptr, 1, "",
     {"subjsort-file: standard input: line 2: a Ctrl+Z byte, which subjsort takes as the end of the data"}, {}},
    {"CtrlZAtTheEnd", "b\na\n\x1a", {}, nullptr, 1, "",
     {"subjsort-file: standard input: line 3: a Ctrl+Z byte, which subjsort takes as the end of the data"}, {}},
    {"LineOverTheLimit", "a\n" + std::string(32751, 'x') + "\nb\n", {}, nullptr, 1, "",
     {"subjsort-file: standard input: line 2: 32751 bytes, more than the 32750 that a line may hold"}, {}},
    {"LineAtTheLimit", std::string(32750, 'x') + "\na\n", {}, nullptr, 0, std::string(32750, 'x') + "\na\n", {}, {}},
    // The conventions of a filter.
    {"EmptyInputGivesEmptyOutput", "", {}, nullptr, 0, "", {}, {}},
    {"LfByDefault", kUnsorted, {}, nullptr, 0, kSorted, {}, {}},
    {"LastLineWithoutEnd", "pears\napples\nquinces", {}, nullptr, 0, kSorted, {}, {}},
    {"CrLfOption", kUnsorted, {"--crlf"}, nullptr, 0, kSortedCrLf, {}, {}},
    {"LfOptionStillTaken", "pears\r\napples\r\nquinces\r\n", {"--lf"}, nullptr, 0, kSorted, {}, {}},
    {"ShortLfOption", "b\n\na\n", {"-l"}, nullptr, 0, "b\na\n\n", {}, {}},
    {"DashIsStandardInputAndOutput", "b\na\n", {"-", "-"}, nullptr, 0, "b\na\n", {}, {}},
    {"UnknownOptionIsAUsageError", "", {"--sort"}, nullptr, 2, "",
     {"subjsort-file: --sort: unknown option (a file of that name: ./--sort; the usage: --help)"}, {}},
    {"DashNameIsAUsageError", "", {"-in"}, DashNamedInput, 2, "",
     {"subjsort-file: -in: unknown option (a file of that name: ./-in; the usage: --help)"}, {{"-in", kUnsorted}}},
    {"DashNameAfterDoubleDash", "", {"--", "-in"}, DashNamedInput, 0, kSorted, {}, {{"-in", kUnsorted}}},
    {"TooManyNamesIsAUsageError", "", {"a", "b", "c"}, nullptr, 2, "",
     {"subjsort-file: c: one input and one output at most (the usage: --help)"}, {}},
    {"MissingInputNamed", "", {"--", "-gone"}, nullptr, 1, "", {"subjsort-file: -gone: No such file or directory"},
     {}},
    // Refusals and errors of the program: its rows (no key-wait line, as
    // nothing waits) and the reason, status 1, nothing written.
    {"TooManyLines", std::string(32768, '\n'), {"-", "out"}, OldOutput, 1, "",
     {kBanner, "Sorry, your .MAP file has too many lines for this program to handle.",
      "subjsort-file: standard input: not sorted: more than 32,767 lines"},
     {{"out", "old\n"}}},
    {"TooManyNonEmptyLines", Lines(30714, "s", "\n"), {"-", "out"}, OldOutput, 1, "",
     {kBanner, "Error 14 at pgm-ctr: 1221",
      "subjsort-file: standard input: not sorted: more than 30,713 lines that are not empty"},
     {{"out", "old\n"}}},
    {"AsManyNonEmptyLinesAsFit", Lines(30713, "s", "\n") + std::string(2048, '\n'), {"-", "out"}, nullptr, 0, "",
     {}, {{"out", SortedDescending(Lines(30713, "s", "\n"), "\n") + std::string(2048, '\n')}}},
    // The output by name: replaced whole, or left as it is.
    {"InPlace", "", {"list", "list"}, ListInPlace, 0, "", {}, {{"list", kSorted}}},
    {"OverAnExistingFile", kUnsorted, {"-", "out"}, OldOutput, 0, "", {}, {{"out", kSorted}}},
    {"ReadOnlyOutputRefusedEvenAsRoot", kUnsorted, {"-", "out"}, ReadOnlyOutput, 1, "",
     {"subjsort-file: out: no write permission; left as it is"}, {{"out", "old\n"}}},
    {"ThroughALinkTheFileItPointsAt", kUnsorted, {"-", "link"}, LinkToOutput, 0, "", {},
     {{"link", "-> target"}, {"target", kSorted}}},
    {"OutputADirectory", kUnsorted, {"-", "d"}, OutputDirectory, 1, "", {"subjsort-file: d: Is a directory"},
     {{"d", "/dir"}}},
    {"OutputInAMissingFolder", kUnsorted, {"-", "no/such"}, nullptr, 1, "",
     {"subjsort-file: no/such: No such file or directory"}, {}},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class Companion : public ::testing::TestWithParam<Case> {};

TEST_P(Companion, SortsOrReportsAndLeavesNothingElse) {
    const Case& c = GetParam();
    TempDir dir;
    if (c.prepare != nullptr) c.prepare(dir);
    CommandResult run = RunCommand(dir, Command(c.arguments, c.input));
    EXPECT_FALSE(run.signaled);
    EXPECT_EQ(run.code, c.status) << run.errors;
    EXPECT_TRUE(run.out == c.out) << "output: " << testing::PrintToString(run.out.substr(0, 200));
    EXPECT_EQ(SplitRows(run.errors), c.errors) << run.errors;
    Files after = Listing(dir.path);
    EXPECT_TRUE(after == c.after) << testing::PrintToString(after).substr(0, 400);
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
        {{"--crlf", "--", "--program=x", "-l"}, "--program=x", "-l"},
    };
    for (const Names& names : cases) {
        TempDir dir;
        dir.Write(names.input, "b\na\nc\n");
        CommandResult run = RunCommand(dir, Command(names.arguments));
        EXPECT_EQ(run.code, 0) << names.input << ": " << run.errors;
        std::string lineEnd = names.arguments[0] == "--crlf" ? "\r\n" : "\n";
        EXPECT_EQ(dir.Read(names.output), "c" + lineEnd + "b" + lineEnd + "a" + lineEnd) << names.output;
        EXPECT_EQ(dir.Read(names.input), "b\na\nc\n") << names.input;
        EXPECT_FALSE(dir.Exists("HACKED"));
        EXPECT_EQ(run.out, "");
    }
}

// A replaced file keeps its permission bits; a new one gets those the file
// mask allows.
TEST(CompanionFiles, PermissionBits) {
    TempDir dir;
    for (mode_t mode : {0600, 0640, 0755, 0604}) {
        dir.Write("out", "old\n");
        chmod(dir.File("out").c_str(), mode);
        CommandResult run = RunCommand(dir, Command({"-", "out"}, kUnsorted));
        EXPECT_EQ(run.code, 0) << run.errors;
        EXPECT_EQ(dir.Read("out"), kSorted);
        EXPECT_EQ(ModeOf(dir.File("out")), mode);
    }
    CommandResult run = RunCommand(dir, Command({"-", "new"}, kUnsorted));
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(ModeOf(dir.File("new")), 0644u);   // 0666 under the mask 022
}

TEST(CompanionFiles, DevicesAreWrittenDirectly) {
    TempDir dir;
    CommandResult run = RunCommand(dir, Command({"-", "/dev/full"}, "a\n"));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(SplitRows(run.errors), std::vector<std::string>{"subjsort-file: /dev/full: No space left on device"});
    run = RunCommand(dir, Command({"-", "/dev/null"}, "a\n"));
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(Listing(dir.path), Files{});
}

TEST(CompanionFiles, HelpAndVersion) {
    TempDir dir;
    CommandResult help = RunCommand(dir, Command({"--help"}));
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: subjsort-file [OPTION]... [INPUT [OUTPUT]]\n", 0), 0u) << help.out;
    CommandResult version = RunCommand(dir, Command({"--version"}));
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, std::string("subjsort-file ") + SUBJSORT_VERSION + "\n");
    EXPECT_EQ(Listing(dir.path), Files{});
}

// ---- A full disk, a file-size limit ------------------------------------------------------

// A small tmpfs mounted for the test, removed again; none where the machine
// does not allow it (not root, or no mounts in this container).
class SmallDisk {
public:
    explicit SmallDisk(const char* size) {
        std::string options = std::string("size=") + size + ",mode=0755";
        mounted = mount("tmpfs", dir.path.c_str(), "tmpfs", 0, options.c_str()) == 0;
        if (!mounted) why = std::strerror(errno);
    }
    ~SmallDisk() {
        if (!mounted) return;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path, ignored))
            std::filesystem::remove_all(entry.path(), ignored);
        if (umount2(dir.path.c_str(), 0) != 0) umount2(dir.path.c_str(), MNT_DETACH);
    }
    // Fills the disk up to `left` bytes short of full.
    void FillUpTo(std::size_t left) {
        int fd = open(dir.File(".filler").c_str(), O_WRONLY | O_CREAT, 0600);
        std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size())) {
        }
        close(fd);
        struct stat facts {};
        stat(dir.File(".filler").c_str(), &facts);
        if (truncate(dir.File(".filler").c_str(), facts.st_size - static_cast<off_t>(left)) != 0) std::abort();
    }
    TempDir dir;
    bool mounted = false;
    std::string why;
};

#define SKIP_WITHOUT_DISK(disk) \
    if (!(disk).mounted) GTEST_SKIP() << "no tmpfs can be mounted here (" << (disk).why << "): full-disk cases skipped"

std::string ManyLines(int count, std::size_t width) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        std::string line = std::to_string(i * 7919 % count);
        text += line + std::string(width - line.size(), '.') + "\n";
    }
    return text;
}

// In place, or over another file, on a disk too full for a second copy: the
// file stays as it was, and no new file is left.
TEST(CompanionFullDisk, ExistingOutputStaysWhole) {
    SmallDisk disk("1m");
    SKIP_WITHOUT_DISK(disk);
    // Lines whose CR LF form outgrows the slack of the file's last page: a
    // writer in place would cut the file short.
    const std::string text = ManyLines(5000, 80);
    disk.dir.Write("list", text);
    disk.FillUpTo(0);
    Files before = Listing(disk.dir.path);
    CommandResult run = RunCommand(disk.dir, Command({"--crlf", "list", "list"}));
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(SplitRows(run.errors), std::vector<std::string>{"subjsort-file: list: No space left on device"});
    EXPECT_TRUE(Listing(disk.dir.path) == before);

    TempDir elsewhere;
    elsewhere.Write("in", text);
    disk.dir.Write("out", "old\n");
    before = Listing(disk.dir.path);
    run = RunCommand(elsewhere, Command({"in", disk.dir.File("out")}));
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(Listing(disk.dir.path) == before);
    run = RunCommand(elsewhere, Command({"in", disk.dir.File("new")}));
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(Listing(disk.dir.path) == before);
}

// TMPDIR on a full disk changes nothing: the sort needs no folder.
TEST(CompanionFullDisk, FullTemporaryFolderDoesNotMatter) {
    SmallDisk disk("256k");
    SKIP_WITHOUT_DISK(disk);
    disk.FillUpTo(0);
    TempDir dir;
    const std::string text = ManyLines(1100, 400);
    CommandResult run = RunCommand(dir, Command({}, text).WithTmpdir(disk.dir.path));
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_TRUE(run.out == SortedDescending(text, "\n"));
    EXPECT_EQ(Listing(disk.dir.path).size(), 1u);   // the filler alone
}

// A file-size limit (ulimit -f), which every machine allows: the same as a full disk.
TEST(CompanionFullDisk, FileSizeLimit) {
    TempDir dir;
    const std::string text = ManyLines(1100, 400);
    dir.Write("list", text);
    CommandResult run = RunCommand(dir, Command({"list", "list"}).Limited(RLIMIT_FSIZE, 100 * 1024));
    EXPECT_FALSE(run.signaled) << strsignal(run.code);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(SplitRows(run.errors), std::vector<std::string>{"subjsort-file: list: File too large"});
    EXPECT_TRUE(Listing(dir.path) == (Files{{"list", text}}));
}

// ---- Signals ----------------------------------------------------------------------------

// Waits until the command has been running a while (it may still be at any step).
void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

// An output FIFO that no one reads: the command waits to open it, and INT,
// TERM and HUP end it there as they would have, leaving nothing.
TEST(CompanionSignals, EndTheWaitForAFifo) {
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        TempDir dir;
        mkfifo(dir.File("fifo").c_str(), 0600);
        CommandProcess command(dir, Command({"-", "fifo"}, kUnsorted));
        Settle();
        kill(command.pid, number);
        CommandResult run = command.Wait(10);
        EXPECT_FALSE(run.timedOut);
        EXPECT_TRUE(run.signaled);
        EXPECT_EQ(run.code, number);
        EXPECT_EQ(Listing(dir.path), (Files{{"fifo", "|fifo"}}));
    }
}

// Signals the command was started to ignore (SIGHUP under nohup, SIGINT and
// SIGQUIT in a script's background job) stay ignored: a storm of them from
// start to end changes nothing.
TEST(CompanionSignals, IgnoredSignalsStayIgnored) {
    TempDir dir;
    const std::string text = ManyLines(30000, 200);
    dir.Write("in", text);
    const std::string sorted = SortedDescending(text, "\n");
    for (int number : {SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(number));
        CommandProcess command(dir, Command({"in", "out"}).Ignoring(number));
        while (command.Running()) {
            kill(command.pid, number);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        CommandResult run = command.Wait(10);
        EXPECT_FALSE(run.signaled) << strsignal(run.code);
        EXPECT_EQ(run.code, 0) << run.errors;
        EXPECT_TRUE(dir.Read("out") == sorted);
    }
}

// The same while it waits for a FIFO's reader: the output comes when one opens it.
TEST(CompanionSignals, IgnoredHangupWhileWaitingForAFifo) {
    TempDir dir;
    mkfifo(dir.File("fifo").c_str(), 0600);
    CommandProcess command(dir, Command({"-", "fifo"}, kUnsorted).Ignoring(SIGHUP));
    Settle();
    kill(command.pid, SIGHUP);
    Settle();
    EXPECT_TRUE(command.Running());
    int reader = open(dir.File("fifo").c_str(), O_RDONLY);
    std::string got;
    char buffer[256];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    close(reader);
    CommandResult run = command.Wait(10);
    EXPECT_EQ(run.code, 0) << run.errors;
    EXPECT_EQ(got, kSorted);
}

// INT, TERM and HUP at any moment of a run over an existing file: it ends
// by that signal (or has finished), the file is the old one or the sorted
// one, whole, and nothing else is left.
TEST(CompanionSignals, AtAnyMomentNothingHalfWritten) {
    TempDir dir;
    const std::string text = ManyLines(20000, 300);
    const std::string sorted = SortedDescending(text, "\n");
    dir.Write("in", text);
    auto start = std::chrono::steady_clock::now();
    dir.Write("out", "old\n");
    ASSERT_EQ(RunCommand(dir, Command({"in", "out"})).code, 0);
    auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    int ended = 0;
    const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    for (int step = 0; step < 30; ++step) {
        int number = kSignals[step % 3];
        dir.Write("out", "old\n");
        CommandProcess command(dir, Command({"in", "out"}));
        std::this_thread::sleep_for(whole * step / 25);
        kill(command.pid, number);
        CommandResult run = command.Wait(10);
        std::string out = dir.Read("out");
        if (run.signaled) {
            ++ended;
            EXPECT_EQ(run.code, number);
            EXPECT_TRUE(out == "old\n" || out == sorted) << "step " << step;
        } else {
            EXPECT_EQ(run.code, 0) << "step " << step << ": " << run.errors;
            EXPECT_TRUE(out == sorted) << "step " << step;
        }
        EXPECT_EQ(Listing(dir.path).size(), 2u) << "step " << step;
    }
    EXPECT_GT(ended, 0);
}

// ---- Out of memory ------------------------------------------------------------------------

// Under a range of address-space limits: sorted, or a clear message and
// status 1 with the output as it was; never a crash, never a scratch
// folder; and the tightest limits do run out.
TEST(CompanionMemory, OutOfMemoryIsReported) {
#ifdef SUBJSORT_SANITIZED
    GTEST_SKIP() << "the sanitizers' shadow memory needs more address space than any limit here";
#endif
    TempDir dir;
    TempDir tmp;
    const std::string text = ManyLines(20000, 1500);
    const std::string sorted = SortedDescending(text, "\n");
    dir.Write("in", text);
    int refused = 0;
    for (rlim_t megabytes : {40, 60, 80, 100, 120, 160, 200, 400}) {
        SCOPED_TRACE(std::to_string(megabytes) + " MB");
        dir.Write("out", "old\n");
        CommandResult run =
            RunCommand(dir, Command({"in", "out"}).Limited(RLIMIT_AS, megabytes << 20).WithTmpdir(tmp.path));
        EXPECT_FALSE(run.signaled) << strsignal(run.code);
        if (run.code == 0) {
            EXPECT_TRUE(dir.Read("out") == sorted);
        } else {
            ++refused;
            EXPECT_EQ(run.code, 1);
            EXPECT_EQ(SplitRows(run.errors), std::vector<std::string>{"subjsort-file: in: out of memory"});
            EXPECT_EQ(dir.Read("out"), "old\n");
        }
        EXPECT_EQ(Listing(dir.path).size(), 2u);
        EXPECT_EQ(Listing(tmp.path), Files{});
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace subjsort::files_test
