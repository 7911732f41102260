// hostile_runs_test.cpp - the real binary under pipes named as files, tight memory limits, huge terminals, a dropped stop and a closed standard error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "services/port/DosCodes.h"
#include "platform/posix/Files.h"
#include "binary_run.h"
#include "temp_dir.h"

namespace subjsort::files_test {
namespace {

const std::string kOldWork = "OLD WORK FILE\r\n";

// --- Pipes and sockets named as files ----------------------------------------

// A socket bound at `path`: a name that no open can ever open.
int BindSocket(const std::string& path) {
    int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    return descriptor;
}

struct PipeCase {
    const char* what;
    std::function<void(const TempDir&)> setUp;
    std::vector<std::string> rows;
};

void PrintTo(const PipeCase& c, std::ostream* out) { *out << c.what; }

class PipeNamedAsFileTest : public ::testing::TestWithParam<PipeCase> {};

// Every open is answered at once: a pipe with no partner never makes the
// program wait, and what cannot be read or written as a file is refused
// with error 75 (the work file left as it was, nothing else written).
TEST_P(PipeNamedAsFileTest, EndsAtOnce) {
    const PipeCase& c = GetParam();
    TempDir dir;
    c.setUp(dir);
    BinaryRun run = RunBinary(dir, {}, false, 10);
    EXPECT_FALSE(run.timedOut) << "the program waited on an open";
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.rows, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PipeNamedAsFileTest,
    ::testing::Values(
        PipeCase{"SUBJ.WRK a pipe with no reader",
                 [](const TempDir& dir) {
                     dir.Write("SUBJ.TXT", "b\r\na\r\n");
                     ASSERT_EQ(mkfifo(dir.File("SUBJ.WRK").c_str(), 0644), 0);
                 },
                 TrapRows(75, 1086)},
        PipeCase{"SUBJ.WRK a socket",
                 [](const TempDir& dir) {
                     dir.Write("SUBJ.TXT", "b\r\na\r\n");
                     ASSERT_GE(BindSocket(dir.File("SUBJ.WRK")), 0);
                 },
                 TrapRows(75, 1086)},
        PipeCase{"SUBJ.TXT a pipe with no writer: nothing to read",
                 [](const TempDir& dir) { ASSERT_EQ(mkfifo(dir.File("SUBJ.TXT").c_str(), 0644), 0); },
                 {kBanner, "File SUBJ.TXT contains no information!"}},
        PipeCase{"SUBJ.TXT a socket",
                 [](const TempDir& dir) { ASSERT_GE(BindSocket(dir.File("SUBJ.TXT")), 0); },
                 TrapRows(75, 446)}),
    [](const ::testing::TestParamInfo<PipeCase>& param) { return "Case" + std::to_string(param.index); });

// A pipe that has a reader keeps working as a file does: the reader gets
// the sorted lines.
TEST(PipeNamedAsFile, WorkFilePipeWithAReaderGetsTheSortedLines) {
    TempDir dir;
    dir.Write("SUBJ.TXT", "b\r\nc\r\na\r\n");
    ASSERT_EQ(mkfifo(dir.File("SUBJ.WRK").c_str(), 0644), 0);
    int reader = open(dir.File("SUBJ.WRK").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    BinaryRun run = RunBinary(dir, {}, false, 10);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.rows.empty());   // a normal run without a terminal writes nothing
    char buffer[256];
    ssize_t n = read(reader, buffer, sizeof buffer);
    close(reader);
    EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "c\r\nb\r\na\r\n");
}

// The host's files straight: no mode of open waits on a pipe, and what
// would make the program its own partner, or wait for one that never
// comes, is refused as access denied. Each open runs in a child that an
// alarm ends, so that a wait fails the test instead of hanging it.
TEST(PipeNamedAsFile, HostOpensAnswerAtOnce) {
    struct Case {
        const char* what;
        bool socket;
        OpenMode mode;
        bool opens;   // false: refused as access denied
    } cases[] = {
        {"pipe, reading", false, OpenMode::ReadOnly, true},
        {"pipe, writing with no reader", false, OpenMode::WriteOnly, false},
        {"pipe, both", false, OpenMode::ReadWrite, false},
        {"socket, reading", true, OpenMode::ReadOnly, false},
        {"socket, both", true, OpenMode::ReadWrite, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        if (c.socket) {
            ASSERT_GE(BindSocket(dir.File("P")), 0);
        } else {
            ASSERT_EQ(mkfifo(dir.File("P").c_str(), 0644), 0);
        }
        pid_t child = fork();
        if (child == 0) {
            alarm(5);
            PosixFiles files;
            files.directory = dir.descriptor;
            FileHandle handle = 0;
            const std::uint8_t name[] = {'P'};
            FileReply reply = files.Open(ByteSpan{name, 1}, c.mode, &handle);
            if (!reply.ok()) _exit(reply.failure.code == dos::kAccessDenied && !reply.failure.device ? 10 : 11);
            // Opened: a pipe with no writer reads as its end, at once.
            std::uint8_t buffer[16];
            std::uint16_t got = 99;
            FileReply read = files.Read(handle, buffer, sizeof buffer, &got);
            _exit(read.ok() && got == 0 ? 20 : 21);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " (an open or read waited)";
        EXPECT_EQ(WEXITSTATUS(status), c.opens ? 20 : 10);
    }
}

// --- Instances started together in one directory ---------------------------------

// Six instances at once, round after round: whichever of them makes SUBJ.WRK
// (or SUBJ.TXT, when it is missing) first, the others open it as DOS's create
// does. None reports an error, each shows what a lone run shows, and SUBJ.WRK
// holds one run's whole output. A run that refuses the missing input takes
// half a second (its beep), one with input a millisecond or so, whose race
// is rarer: it gets more rounds.
struct RaceCase {
    const char* what;
    bool input;   // false: SUBJ.TXT missing
    int rounds;
};

class InstancesTogetherTest : public ::testing::TestWithParam<RaceCase> {};

TEST_P(InstancesTogetherTest, EachRunsAsALoneRunDoes) {
    constexpr int kInstances = 6;
    const int kRounds = GetParam().rounds;
    std::string input;
    for (int line = 0; line < 2000; ++line) input += std::to_string((line * 7919) % 2000) + " line\r\n";
    auto prepare = [&](const TempDir& dir) {
        if (GetParam().input) dir.Write("SUBJ.TXT", input);
    };
    TempDir lone;
    prepare(lone);
    BinaryRun alone = RunBinary(lone, {});
    ASSERT_EQ(alone.status, 0);
    const std::string whole = lone.Read("SUBJ.WRK");
    int failedRuns = 0, badWork = 0;
    for (int round = 0; round < kRounds; ++round) {
        TempDir dir;
        prepare(dir);
        std::vector<BinaryRun> runs(kInstances);
        std::vector<std::thread> threads;
        for (BinaryRun& run : runs) threads.emplace_back([&dir, &run] { run = RunBinary(dir, {}); });
        for (std::thread& thread : threads) thread.join();
        for (const BinaryRun& run : runs) {
            if (run.exited && run.status == 0 && run.rows == alone.rows) continue;
            if (++failedRuns == 1) ADD_FAILURE() << "round " << round << ": " << ::testing::PrintToString(run.rows);
        }
        if (dir.Read("SUBJ.WRK") != whole) ++badWork;
        if (GetParam().input) {
            EXPECT_TRUE(dir.Read("SUBJ.TXT") == input);
        }
    }
    EXPECT_EQ(failedRuns, 0) << "of " << kInstances * kRounds << " runs";
    EXPECT_EQ(badWork, 0) << "of " << kRounds << " rounds left SUBJ.WRK other than one run's output";
}

INSTANTIATE_TEST_SUITE_P(Cases, InstancesTogetherTest,
                         ::testing::Values(RaceCase{"SUBJ.WRK missing", true, 500}, RaceCase{"SUBJ.TXT missing", false, 50}),
                         [](const ::testing::TestParamInfo<RaceCase>& param) {
                             return param.param.input ? std::string("WorkFileMissing") : std::string("InputMissing");
                         });

// --- Memory limits ---------------------------------------------------------------

#ifndef SUBJSORT_SANITIZED

// Lines whose first bytes are their index, so that the sorted order is
// known without the sort: descending index. The file holds them shuffled.
struct NumberedFile {
    std::string text;
    std::string sorted;
};

NumberedFile MakeNumberedFile(int lines, int longest, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::string> all;
    for (int index = 0; index < lines; ++index) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%07d ", index);
        std::string line = prefix;
        int tail = static_cast<int>(random() % static_cast<unsigned>(longest));
        for (int k = 0; k < tail; ++k) line += static_cast<char>('a' + random() % 26);
        all.push_back(line + "\r\n");
    }
    NumberedFile file;
    for (auto it = all.rbegin(); it != all.rend(); ++it) file.sorted += *it;
    std::shuffle(all.begin(), all.end(), random);
    for (const std::string& line : all) file.text += line;
    return file;
}

constexpr rlim_t kMiB = rlim_t{1} << 20;

enum class Ending { NotStarted, TooBig, OutOfMemory, Sorted, Other };

const char* NameOf(Ending ending) {
    switch (ending) {
    case Ending::NotStarted: return "not started by the system";
    case Ending::TooBig: return "Program too big";
    case Ending::OutOfMemory: return "error 7";
    case Ending::Sorted: return "sorted";
    case Ending::Other: return "something else";
    }
    return "?";
}

// How a run under a memory limit ended; Other for anything but the three
// sound endings, each with its files as they must be.
Ending Classify(const BinaryRun& run, const TempDir& dir, const std::string& sorted) {
    // Below some limit the system's loader cannot map the program at all.
    if (run.exited && run.status == 127 && !run.rows.empty() &&
        run.rows.front().find("error while loading shared libraries") != std::string::npos)
        return Ending::NotStarted;
    if (!run.exited || run.status != 0 || run.timedOut) return Ending::Other;
    std::string work = dir.Read("SUBJ.WRK");
    if (run.out == "Program too big" && run.rows.empty() && work == kOldWork) return Ending::TooBig;
    if (!run.out.empty()) return Ending::Other;
    // A normal run without a terminal writes no rows.
    if (run.rows.empty() && work == sorted) return Ending::Sorted;
    if (run.rows.empty() || run.rows.front() != kBanner) return Ending::Other;
    if (run.rows.back().rfind("Error 7 at pgm-ctr: ", 0) == 0 && work == kOldWork) return Ending::OutOfMemory;
    return Ending::Other;
}

// A small file sorts under any limit that holds its data, the limits of
// this kind of case included.
TEST(MemoryLimit, SmallFileSortsUnderModestLimits) {
    const Limit limits[] = {
        {RLIMIT_AS, 1347420160}, {RLIMIT_AS, 64 * kMiB}, {RLIMIT_AS, 16 * kMiB},
        {RLIMIT_DATA, 1024 * kMiB}, {RLIMIT_DATA, 64 * kMiB}, {RLIMIT_DATA, 16 * kMiB},
    };
    for (const Limit& limit : limits) {
        SCOPED_TRACE((limit.resource == RLIMIT_AS ? "address space " : "data ") + std::to_string(limit.value));
        TempDir dir;
        dir.Write("SUBJ.TXT", "b\r\nc\r\na\r\n");
        dir.Write("SUBJ.WRK", kOldWork);
        BinaryRun run = RunBinary(dir, {limit});
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(run.rows.empty());   // a normal run without a terminal writes nothing
        EXPECT_EQ(dir.Read("SUBJ.WRK"), "c\r\nb\r\na\r\n");
    }
}

// Limits from too small to enough, in steps fine enough that each of the
// program's and the host's allocations in turn is the one refused: every
// run ends soundly (too big, error 7 with the work file untouched, or
// sorted), error 7 and sorted are both reached, and "Program too big"
// comes only below every limit under which the program could start its work.
TEST(MemoryLimit, EveryLimitEndsSoundly) {
    NumberedFile file = MakeNumberedFile(6000, 300, 13);   // about 1 MB
    for (int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        SCOPED_TRACE(resource == RLIMIT_AS ? "address space" : "data");
        int seen[5] = {};
        rlim_t lowestWorking = 0;   // the lowest limit that gave error 7 or sorted
        rlim_t highestTooBig = 0;
        for (rlim_t limit = 2 * kMiB; limit <= 20 * kMiB; limit += kMiB / 4) {
            TempDir dir;
            dir.Write("SUBJ.TXT", file.text);
            dir.Write("SUBJ.WRK", kOldWork);
            BinaryRun run = RunBinary(dir, {{resource, limit}});
            Ending ending = Classify(run, dir, file.sorted);
            ++seen[static_cast<int>(ending)];
            if (ending == Ending::TooBig) highestTooBig = limit;
            if ((ending == Ending::OutOfMemory || ending == Ending::Sorted) && lowestWorking == 0) lowestWorking = limit;
            std::string rows;
            for (const std::string& row : run.rows) rows += row + " | ";
            EXPECT_NE(ending, Ending::Other) << "limit " << limit << ": exited " << run.exited << " status "
                                             << run.status << " out '" << run.out << "' rows " << rows;
        }
        for (Ending ending : {Ending::OutOfMemory, Ending::Sorted})
            EXPECT_GT(seen[static_cast<int>(ending)], 0) << NameOf(ending) << " never reached";
        EXPECT_LT(highestTooBig, lowestWorking) << "Program too big under a limit above one that ran";
    }
}

// The host's file layer with no memory for its window, its gather buffer
// or its request list: reads and writes still give exactly the bytes, each
// request going to the system by itself.
TEST(MemoryLimit, FilesGoOnWithoutTheirBuffers) {
    TempDir dir;
    std::string content;
    for (int i = 0; i < 300000; ++i) content += static_cast<char>('A' + (i * 7 + i / 1000) % 53);
    dir.Write("SUBJ.TXT", content);
    constexpr int kPiece = 1000;
    // Exit status: 0 when every byte was right, and the system calls made
    // go to the pipe.
    auto body = [&](bool limited, int report) {
        PosixFiles files;
        files.directory = dir.descriptor;
        // Far more than the limit leaves, and far more than the heap has free.
        files.windowBytes = 64u << 20;
        files.gatherBytes = 64u << 20;
        files.gatherRequests = 1u << 22;
        FileHandle in = 0, out = 0;
        const std::uint8_t inName[] = {'S', 'U', 'B', 'J', '.', 'T', 'X', 'T'};
        const std::uint8_t outName[] = {'S', 'U', 'B', 'J', '.', 'W', 'R', 'K'};
        if (!files.Open(ByteSpan{inName, 8}, OpenMode::ReadOnly, &in).ok()) _exit(1);
        if (!files.Create(ByteSpan{outName, 8}, &out).ok()) _exit(2);
        std::string read;
        read.reserve(content.size());
        if (limited) {
            long pages = 0;
            std::ifstream("/proc/self/statm") >> pages;
            rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
            struct rlimit limit {now + 1 * kMiB, now + 1 * kMiB};
            if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        }
        std::uint64_t before = files.systemCalls;
        std::uint8_t buffer[kPiece];
        for (;;) {
            std::uint16_t got = 0;
            if (!files.Read(in, buffer, kPiece, &got).ok()) _exit(4);
            if (got == 0) break;
            read.append(reinterpret_cast<char*>(buffer), got);
        }
        for (std::size_t at = 0; at < read.size(); at += kPiece) {
            auto count = static_cast<std::uint16_t>(std::min<std::size_t>(kPiece, read.size() - at));
            if (!files.Write(out, read.data() + at, count, static_cast<std::uint16_t>(at / kPiece + 1)).ok()) _exit(5);
        }
        if (!files.Close(out).ok() || !files.Close(in).ok()) _exit(6);
        std::uint64_t calls = files.systemCalls - before;
        if (write(report, &calls, sizeof calls) != sizeof calls) _exit(7);
        _exit(read == content ? 0 : 8);
    };
    std::uint64_t calls[2] = {};
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "no memory" : "memory");
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        pid_t child = fork();
        if (child == 0) body(limited, report[1]);
        close(report[1]);
        ASSERT_EQ(read(report[0], &calls[limited], sizeof calls[0]), static_cast<ssize_t>(sizeof calls[0]));
        close(report[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(dir.Read("SUBJ.WRK"), content);
        unlink(dir.File("SUBJ.WRK").c_str());
    }
    // Without buffers every one of the 300 reads and 300 writes is a call of
    // its own; with them, a few calls carry them all.
    EXPECT_LT(calls[0], 20u);
    EXPECT_GE(calls[1], 600u);
}

#endif  // SUBJSORT_SANITIZED

// --- A closed standard error ----------------------------------------------------------

// With no terminal the screen's rows go to standard error; a reader that
// has gone changes neither the exit status nor the files.
TEST(ClosedStandardError, ChangesNeitherStatusNorFiles) {
    struct Case {
        const char* what;
        std::string input;
        std::string work;   // SUBJ.WRK afterwards
    } cases[] = {
        {"a normal run", "b\r\na\r\n", "b\r\na\r\n"},
        {"a run-time error", "b\na\n", kOldWork},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.Write("SUBJ.TXT", c.input);
        dir.Write("SUBJ.WRK", kOldWork);
        BinaryRun run = RunBinary(dir, {}, true);
        EXPECT_TRUE(run.exited) << "ended by signal " << run.status;
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(dir.Read("SUBJ.WRK"), c.work);
    }
}

// --- Huge terminals ------------------------------------------------------------------

// Runs the program on a pseudo-terminal of the given size as its
// controlling terminal; all it sent to the terminal.
struct TerminalRun {
    bool exited = false;
    int status = -1;
    bool timedOut = false;
    std::string output;
};

TerminalRun RunOnTerminal(const TempDir& dir, int columns, int rows) {
    TerminalRun run;
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return run;
    std::string name = ptsname(master);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        int slave = open(name.c_str(), O_RDWR);   // the first terminal opened: the controlling one
        if (slave < 0) _exit(97);
        winsize size{};
        size.ws_col = static_cast<unsigned short>(columns);
        size.ws_row = static_cast<unsigned short>(rows);
        ioctl(slave, TIOCSWINSZ, &size);
        int none = open("/dev/null", O_RDWR);
        dup2(none, STDIN_FILENO);
        dup2(none, STDOUT_FILENO);
        dup2(none, STDERR_FILENO);
        if (chdir(dir.path.c_str()) != 0) _exit(99);
        execl(SUBJSORT_BINARY, SUBJSORT_BINARY, static_cast<char*>(nullptr));
        _exit(98);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            kill(child, SIGKILL);
            break;
        }
        pollfd watch{master, POLLIN, 0};
        if (poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 200))) > 0) {
            char buffer[65536];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                run.output.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            run.exited = WIFEXITED(status);
            run.status = run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
            close(master);
            return run;
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    return run;
}

// Any terminal size works: the window is at most 255 x 255, so the program
// draws no cell beyond, in bounded memory.
TEST(HugeTerminal, WindowIsClampedTo255By255) {
    struct Case {
        int columns, rows;
        int usedColumns, usedRows;
    } cases[] = {
        {65535, 65535, 255, 255},
        {20000, 20000, 255, 255},
        {300, 10, 255, 10},
        {100, 40, 100, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
        TempDir dir;
        dir.Write("SUBJ.TXT", "b\r\na\r\n");
        TerminalRun run = RunOnTerminal(dir, c.columns, c.rows);
        ASSERT_FALSE(run.timedOut);
        EXPECT_TRUE(run.exited) << "ended by signal " << run.status;
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(dir.Read("SUBJ.WRK"), "b\r\na\r\n");
        EXPECT_NE(run.output.find(kBanner), std::string::npos);
        // The clearing draws each row as one run of blanks from its first
        // column: the longest run is the window's width; the rows moved
        // to reach no further than its height.
        std::size_t longest = 0, blanks = 0;
        for (char byte : run.output) {
            blanks = byte == ' ' ? blanks + 1 : 0;
            longest = std::max(longest, blanks);
        }
        EXPECT_EQ(longest, static_cast<std::size_t>(c.usedColumns));
        int lowest = 0;
        std::regex move("\x1b\\[([0-9]+);([0-9]+)H");
        for (auto it = std::sregex_iterator(run.output.begin(), run.output.end(), move); it != std::sregex_iterator();
             ++it) {
            lowest = std::max(lowest, std::stoi((*it)[1].str()));
            EXPECT_LE(std::stoi((*it)[2].str()), c.usedColumns);
        }
        EXPECT_EQ(lowest, c.usedRows);
    }
}

// --- A stop that the system drops ---------------------------------------------------

std::string Quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The program as the first process of a tmux session: no shell can continue
// it, so the system drops its stop. Ctrl+Z then must leave it in its own
// mode: its screen redrawn (after the pane was wiped), the cursor hidden,
// and any one key ending the wait for a key.
TEST(DroppedStop, ProgramTakesItsModeAgainAndRedraws) {
    if (Shell("command -v tmux >/dev/null 2>&1 && echo yes") != "yes\n") GTEST_SKIP() << "tmux is not installed";
    TempDir dir;
    dir.Write("SUBJ.TXT", "b\na\n");   // error 62: the program waits for a key
    std::string socket = "subjsort-stop-" + std::to_string(getpid());
    auto tmux = [&](const std::string& arguments) {
        return Shell("LC_ALL=C.UTF-8 tmux -u -f /dev/null -L " + socket + " " + arguments + " 2>/dev/null");
    };
    auto screen = [&] { return tmux("capture-pane -p -t 0"); };
    auto waitFor = [&](const std::function<bool()>& ready) {
        for (int i = 0; i < 100; ++i) {
            if (ready()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    auto shows = [&](const std::string& text) { return screen().find(text) != std::string::npos; };
    tmux("new-session -d -x 80 -y 25 -c " + Quote(dir.path) + " " +
         Quote(std::string(SUBJSORT_BINARY) + "; echo EXITED; sleep 30"));
    ASSERT_TRUE(waitFor([&] { return shows("Press any key to continue..."); })) << screen();

    tmux("send-keys -t 0 -R");   // the pane's terminal reset: its screen wiped
    ASSERT_TRUE(waitFor([&] { return !shows("Press any key"); })) << screen();
    tmux("send-keys -t 0 C-z");
    EXPECT_TRUE(waitFor([&] { return shows("The program caused an Error 62 !"); }))
        << "not redrawn after the stop:\n" << screen();
    EXPECT_EQ(tmux("display -p -t 0 '#{cursor_flag}'"), "0\n") << "cursor not hidden again";

    tmux("send-keys -t 0 x");
    EXPECT_TRUE(waitFor([&] { return shows("Error 62 at pgm-ctr: 881") && shows("EXITED"); }))
        << "one key did not end the wait:\n" << screen();
    tmux("kill-server");
}

}  // namespace
}  // namespace subjsort::files_test
