// files_program_test.cpp - the whole program against awkward files: real ones in temporary directories, and removed ones.
#include <sys/resource.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "binary_run.h"
#include "files_support.h"
#include "temp_dir.h"
#include "sorter/Program.h"

namespace subjsort::files_test {
namespace {

// Runs the real program in `dir` with no terminal, optionally under a
// file-size limit, for as long as it takes (the large files take long).
BinaryRun RunProgramIn(const TempDir& dir, rlim_t sizeLimit = RLIM_INFINITY) {
    return RunBinary(dir, {{RLIMIT_FSIZE, sizeLimit}}, false, kNoDeadline);
}

mode_t ModeOf(const std::string& path) {
    struct stat facts {};
    return stat(path.c_str(), &facts) == 0 ? facts.st_mode & 07777 : 0;
}

// A sparse file: `before`, a hole of zero bytes reaching past 4 GiB, `after`.
void WriteSparse(const TempDir& dir, const std::string& before, const std::string& after) {
    const off_t size = (off_t{4} << 30) + 65536;
    int descriptor = open(dir.File("SUBJ.TXT").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(pwrite(descriptor, before.data(), before.size(), 0), static_cast<ssize_t>(before.size()));
    ASSERT_EQ(ftruncate(descriptor, size - static_cast<off_t>(after.size())), 0);
    ASSERT_EQ(pwrite(descriptor, after.data(), after.size(), size - static_cast<off_t>(after.size())),
              static_cast<ssize_t>(after.size()));
    close(descriptor);
}

struct ProgramCase {
    const char* what;
    std::function<void(const TempDir&)> setUp;
    rlim_t sizeLimit;
    std::vector<std::string> rows;
    std::function<void(const TempDir&)> check;
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.what; }

class RealFilesTest : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(RealFilesTest, EndsAsDescribed) {
    const ProgramCase& c = GetParam();
    TempDir dir;
    c.setUp(dir);
    BinaryRun run = RunProgramIn(dir, c.sizeLimit);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.rows, c.rows);
    c.check(dir);
}

const char kSorted[] = "ccc\r\nbbb\r\naaa\r\n";

INSTANTIATE_TEST_SUITE_P(
    Files, RealFilesTest,
    ::testing::Values(
        ProgramCase{"missing input is created empty and refused", [](const TempDir&) {}, RLIM_INFINITY,
                    {kBanner, "File SUBJ.TXT contains no information!"},
                    [](const TempDir& dir) {
                        EXPECT_TRUE(dir.Exists("SUBJ.TXT"));
                        EXPECT_EQ(dir.Read("SUBJ.TXT"), "");
                        EXPECT_EQ(ModeOf(dir.File("SUBJ.TXT")), 0644u);   // 0666 less the umask
                        EXPECT_FALSE(dir.Exists("SUBJ.WRK"));
                    }},
        ProgramCase{"read-only input is counted normally",
                    [](const TempDir& dir) {
                        dir.Write("SUBJ.TXT", "aaa\r\nccc\r\nbbb\r\n");
                        chmod(dir.File("SUBJ.TXT").c_str(), 0444);
                    },
                    RLIM_INFINITY, {},   // a normal run writes nothing without a terminal
                    [](const TempDir& dir) {
                        EXPECT_EQ(dir.Read("SUBJ.WRK"), kSorted);
                        EXPECT_EQ(dir.Read("SUBJ.TXT"), "aaa\r\nccc\r\nbbb\r\n");
                        EXPECT_EQ(ModeOf(dir.File("SUBJ.TXT")), 0444u);
                    }},
        ProgramCase{"read-only work file is refused and kept",
                    [](const TempDir& dir) {
                        dir.Write("SUBJ.TXT", "aaa\r\n");
                        dir.Write("SUBJ.WRK", "old contents\r\n");
                        chmod(dir.File("SUBJ.WRK").c_str(), 0444);
                    },
                    RLIM_INFINITY, TrapRows(75, 1086),
                    [](const TempDir& dir) {
                        EXPECT_EQ(dir.Read("SUBJ.WRK"), "old contents\r\n");
                        EXPECT_EQ(ModeOf(dir.File("SUBJ.WRK")), 0444u);
                    }},
        ProgramCase{"input that is a directory",
                    [](const TempDir& dir) { mkdir(dir.File("SUBJ.TXT").c_str(), 0755); }, RLIM_INFINITY,
                    TrapRows(75, 446), [](const TempDir& dir) { EXPECT_FALSE(dir.Exists("SUBJ.WRK")); }},
        ProgramCase{"input that is a link to itself",
                    [](const TempDir& dir) { EXPECT_EQ(symlink("SUBJ.TXT", dir.File("SUBJ.TXT").c_str()), 0); }, RLIM_INFINITY,
                    TrapRows(76, 446), [](const TempDir& dir) { EXPECT_FALSE(dir.Exists("SUBJ.WRK")); }},
        ProgramCase{"work file on a full device",
                    [](const TempDir& dir) {
                        dir.Write("SUBJ.TXT", "aaa\r\n");
                        EXPECT_EQ(symlink("/dev/full", dir.File("SUBJ.WRK").c_str()), 0);
                    },
                    RLIM_INFINITY, TrapRows(61, 1164), [](const TempDir&) {}},
        ProgramCase{"disk full inside a line",
                    [](const TempDir& dir) { dir.Write("SUBJ.TXT", "aaa\r\nccc\r\nbbb\r\n"); }, 7, TrapRows(61, 1164),
                    [](const TempDir& dir) { EXPECT_EQ(dir.Read("SUBJ.WRK"), "ccc\r\nbb"); }},
        ProgramCase{"disk full inside a line end",
                    [](const TempDir& dir) { dir.Write("SUBJ.TXT", "aaa\r\nccc\r\nbbb\r\n"); }, 9, TrapRows(61, 1168),
                    [](const TempDir& dir) { EXPECT_EQ(dir.Read("SUBJ.WRK"), "ccc\r\nbbb\r"); }},
        ProgramCase{"disk full before the first byte",
                    [](const TempDir& dir) {
                        dir.Write("SUBJ.TXT", "aaa\r\nccc\r\nbbb\r\n");
                        dir.Write("SUBJ.WRK", "longer old contents");
                    },
                    0, TrapRows(61, 1164), [](const TempDir& dir) { EXPECT_EQ(dir.Read("SUBJ.WRK"), ""); }},
        // The one line feed behind the hole is the 32,768th: only a count
        // that reaches past 4 GiB refuses the file.
        ProgramCase{"line feed behind 4 GiB is counted",
                    [](const TempDir& dir) { WriteSparse(dir, std::string(32767, '\n'), "\n"); }, RLIM_INFINITY,
                    {kBanner, "Sorry, your .MAP file has too many lines for this program to handle."},
                    [](const TempDir& dir) { EXPECT_FALSE(dir.Exists("SUBJ.WRK")); }},
        // Three line feeds, the last behind the hole: the third line is the
        // hole's zero bytes, too long for a string.
        ProgramCase{"third line feed behind 4 GiB asks for a third line",
                    [](const TempDir& dir) { WriteSparse(dir, "b\r\na\r\n", "\n"); }, RLIM_INFINITY,
                    TrapRows(15, 881), [](const TempDir& dir) { EXPECT_FALSE(dir.Exists("SUBJ.WRK")); }}),
    [](const ::testing::TestParamInfo<ProgramCase>& param) {
        std::string name;
        for (const char* p = param.param.what; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// 30,000 lines of 32,000 bytes: every one loaded, sorted and written whole.
TEST(LargeFiles, ThirtyThousandLongLinesRoundTrip) {
#ifdef SUBJSORT_SANITIZED
    GTEST_SKIP() << "a gigabyte each way is too slow under the sanitizers";
#endif
    constexpr int kLines = 30000;
    constexpr std::size_t kLength = 32000;
    // Line i begins with a key of its own; the rest of it is made from the key.
    auto keyOf = [](int i) {
        char key[33];
        std::snprintf(key, sizeof key, "%08d%024d", (i * 7919) % kLines, i);
        return std::string(key, 32);
    };
    auto lineOf = [&](int i) {
        std::string line = keyOf(i);
        line.reserve(kLength);
        for (std::size_t at = 32; at < kLength; ++at) line += static_cast<char>(' ' + (i + at) % 90);
        return line;
    };
    TempDir dir;
    {
        std::ofstream out(dir.File("SUBJ.TXT"), std::ios::binary);
        for (int i = 0; i < kLines; ++i) out << lineOf(i) << "\r\n";
    }
    BinaryRun run = RunProgramIn(dir);
    EXPECT_EQ(run.rows, std::vector<std::string>{});

    // Descending order of the keys: the first eight digits run down from
    // kLines - 1 to 0, each once (7919 is prime to 30,000).
    std::vector<int> lineWithKey(kLines);
    for (int i = 0; i < kLines; ++i) lineWithKey[static_cast<std::size_t>((i * 7919) % kLines)] = i;
    std::ifstream in(dir.File("SUBJ.WRK"), std::ios::binary);
    std::string got(kLength + 2, '\0');
    int mismatches = 0;
    for (int rank = kLines - 1; rank >= 0; --rank) {
        in.read(got.data(), static_cast<std::streamsize>(got.size()));
        if (!in || got != lineOf(lineWithKey[static_cast<std::size_t>(rank)]) + "\r\n") ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
    in.peek();
    EXPECT_TRUE(in.eof());   // nothing more
}

// ---- In-process runs on the in-memory file system ------------------------

std::vector<std::string> ScreenRows(test::TestPlatform& platform) {
    std::vector<std::string> rows;
    for (int row = 1; row <= platform.ScreenRows(); ++row) {
        if (!platform.RowText(row).empty()) rows.push_back(platform.RowText(row));
    }
    return rows;
}

TEST(FilesBetweenPasses, InputRemovedAfterTheCountGives53) {
    test::TestPlatform platform;
    platform.keystrokes.push_back("x");
    std::string input = "bbb\r\naaa\r\n";
    platform.fs.files["SUBJ.TXT"].bytes.assign(input.begin(), input.end());
    // Once the count pass has closed the file, it goes.
    platform.fs.beforeRequest = [](test::MemoryFileSystem& fs, test::FileRequest kind) {
        if (kind == test::FileRequest::Open && fs.Requests(test::FileRequest::Close) == 1) fs.files.erase("SUBJ.TXT");
    };
    EXPECT_EQ(RunProgram(platform), 0);
    EXPECT_EQ(ErrorNumber(), 53);
    EXPECT_EQ(ErrorLocation(), 791);
    EXPECT_EQ(ScreenRows(platform), TrapRows(53, 791));
    EXPECT_EQ(platform.fs.files.count("SUBJ.WRK"), 0u);
    EXPECT_EQ(platform.fs.OpenHandles(), 0);
}

TEST(FilesBetweenPasses, DriveNotReadyFailsWithoutAQuestion) {
    test::TestPlatform platform;
    platform.keystrokes.push_back("x");
    platform.fs.files["SUBJ.TXT"].bytes = {'a', '\r', '\n'};
    platform.fs.driveNotReady = true;
    EXPECT_EQ(RunProgram(platform), 0);
    // The trap's own message and key wait, nothing else asked.
    EXPECT_EQ(ScreenRows(platform), TrapRows(71, 446));
    EXPECT_EQ(platform.keysTaken, 1);
}

}  // namespace
}  // namespace subjsort::files_test
