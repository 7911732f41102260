// program_test.cpp - whole runs of the program on the test platform: input bytes in, work file and screen out.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/test/Machine.h"
#include "sorter/Program.h"

namespace subjsort {
namespace {

using test::FileRequest;
using test::TestPlatform;

// Each case runs the whole program against an in-memory platform and then examines what the run
// left behind. A table of cases gives the bytes of the input and the old work file, an optional
// hook that disturbs file requests, and the work file and screen rows expected. One parameterized
// test seeds a fresh platform from a case, runs the program and checks files, screen, colours,
// tones, open handles and the restored display. A second test reads the platform's request log to
// pin how the count pass asks for its data. The strings here are built at start-up in the order
// they stand, so those the table uses must stay above it.
const std::string kBanner = "SORTING SUBJ.TXT TO SUBJ.WRK";
const std::string kEmptyMessage = "File SUBJ.TXT contains no information!";
const std::string kTooManyMessage = "Sorry, your .MAP file has too many lines for this program to handle.";

// The screen after a run-time error in one of the passes.
std::vector<std::string> ErrorRows(int number, int location) {
    std::string digits = std::to_string(number);
    // Five rows, of which the fourth is blank. ProgramTest also goes by this length: five rows or
    // more make it check the colour of row 5, where the fatal report stands.
    return {kBanner, "The program caused an Error " + digits + " !", "Press any key to continue...", "",
            "Error " + digits + " at pgm-ctr: " + std::to_string(location)};
}

// The end follows every line, the last one too: {"a", "b"} gives "a\r\nb\r\n". A text without a
// final line end must be written out by hand. Lines come in as C strings and stop at a NUL, so
// data holding NUL bytes needs a std::string with an explicit length.
std::string Bytes(std::initializer_list<const char*> lines, const char* end = "\r\n") {
    std::string text;
    for (const char* line : lines) text += std::string(line) + end;
    return text;
}

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int k = 0; k < times; ++k) text += piece;
    return text;
}

constexpr FileFailure kDriveNotReady{2, true};   // a device error: run-time error 71
constexpr FileFailure kAccessDenied{5, false};   // run-time error 75

// Makes the n-th file request of `kind` fail (with every later one too, if asked).
std::function<void(TestPlatform&)> Fail(FileRequest kind, int n, FileFailure failure = kDriveNotReady,
                                        bool fromThenOn = false) {
    // Captures by value, because the function is kept in the case table and called long after the
    // arguments of Fail are gone.
    return [=](TestPlatform& platform) { platform.fs.FailNth(kind, n, failure, fromThenOn); };
}

// One byte and 31 dots make exactly 32, the width of the sort key. A digit appended to it falls
// outside the key, so two such lines compare equal and yet can be told apart in the output.
const std::string b32 = "b" + std::string(31, '.');   // two lines agreeing in their first 32 bytes follow

// One run: what lies on the disk before, what is done to the platform, and what must be found
// afterwards. The last two members have defaults, so most cases end after the rows; a case that
// sets inputAfter must first give setup, if only as nullptr.
struct Case {
    const char* name;
    std::optional<std::string> input;        // nullopt: no SUBJ.TXT
    std::optional<std::string> workBefore;   // nullopt: no SUBJ.WRK
    std::optional<std::string> workAfter;    // nullopt: no SUBJ.WRK; equal to workBefore: untouched
    // The number of rows steers other checks as well: exactly two means a refusal and expects one
    // beep, five or more means a fatal report in row 5.
    std::vector<std::string> rows;           // from row 1; every row after them is empty
    std::function<void(TestPlatform&)> setup = nullptr;
    std::optional<std::string> inputAfter = std::nullopt;   // when the run must leave SUBJ.TXT so
};

const Case kCases[] = {
    // --- Line rules and the order of the table ---------------------------------------
    {"CR LF lines come out in descending order", Bytes({"apple", "zebra", "mango"}), std::nullopt,
     Bytes({"zebra", "mango", "apple"}), {kBanner}},
    {"an old longer work file is replaced entirely", Bytes({"X"}), Repeat("old content\r\n", 20), "X\r\n",
     {kBanner}},
    {"a last line without a line end is not loaded", "b\r\na\r\nc", std::nullopt, Bytes({"b", "a"}), {kBanner}},
    {"a lone CR ends a line; the line over the count is not loaded", "b\rc\r\na\r\n", std::nullopt,
     Bytes({"c", "b"}), {kBanner}},
    {"CR LF LF: the second LF begins the next line", "x\r\n\ny\r\nz\rw\r\n", std::nullopt,
     Bytes({"z", "x", "w", "\ny"}), {kBanner}},
    {"a last line ended by a lone LF keeps it", "b\r\na\n", std::nullopt, Bytes({"b", "a\n"}), {kBanner}},
    {"a SUB byte after the last CR LF is never reached", "b\r\na\r\n\x1a" "c", std::nullopt, Bytes({"b", "a"}),
     {kBanner}},
    {"empty lines come last", Bytes({"", "b", "", "a"}), std::nullopt, Bytes({"b", "a", "", ""}), {kBanner}},
    {"equal keys: a, b, b, c come out c, second b, first b, a",
     Bytes({"a", (b32 + "1").c_str(), (b32 + "2").c_str(), "c"}), std::nullopt,
     Bytes({"c", (b32 + "2").c_str(), (b32 + "1").c_str(), "a"}), {kBanner}},
    {"byte order: high bytes, small letters, capitals, digits, blanks; a key that begins another is smaller",
     Bytes({" blank", "A", "9digit", "", "ABC", "\xe9high", "Capital", "small", "AB"}), std::nullopt,
     Bytes({"\xe9high", "small", "Capital", "ABC", "AB", "A", "9digit", " blank", ""}), {kBanner}},
    {"TAB, NUL and high bytes reach the work file unchanged", std::string("a\tb\0c\xff\r\n", 8), std::nullopt,
     std::string("a\tb\0c\xff\r\n", 8), {kBanner}},
    {"a line of 32,750 bytes is loaded and written whole", Repeat("L", 32750) + "\r\n", std::nullopt,
     Repeat("L", 32750) + "\r\n", {kBanner}},
    {"a file of 16,385 bytes is counted in two blocks", Repeat("y", 16382) + "\r\n\n", std::nullopt,
     Repeat("y", 16382) + "\r\n\n\r\n", {kBanner}},
    {"32,767 lines pass", Repeat("\r\n", 32767), std::nullopt, Repeat("\r\n", 32767), {kBanner}},
    {"the length is asked for anew: bytes added during the count are counted", Bytes({"a"}), std::nullopt,
     Bytes({"b", "a"}), {kBanner},
     [](TestPlatform& platform) {
         platform.fs.beforeRequest = [](test::MemoryFileSystem& fs, FileRequest kind) {
             std::vector<std::uint8_t>& input = fs.files["SUBJ.TXT"].bytes;
             if (kind == FileRequest::Length && fs.Requests(FileRequest::Read) == 1 && input.size() == 3) {
                 for (char c : std::string("b\r\n")) input.push_back(static_cast<std::uint8_t>(c));
             }
         };
     }},
    {"a file cut short during the count is counted to its new end", Repeat(std::string(48, 'x') + "\r\n", 800),
     std::nullopt, Repeat(std::string(48, 'x') + "\r\n", 400), {kBanner},
     [](TestPlatform& platform) {
         // After the first block, with the length last asked still 40,000.
         platform.fs.beforeRequest = [](test::MemoryFileSystem& fs, FileRequest) {
             if (fs.Requests(FileRequest::Read) == 1) fs.files["SUBJ.TXT"].bytes.resize(20000);
         };
     },
     Repeat(std::string(48, 'x') + "\r\n", 400)},
    {"a file that yields nothing where its length promises bytes does not hold up the count", Bytes({"a"}),
     std::nullopt, std::nullopt, ErrorRows(9, 830),
     [](TestPlatform& platform) {
         // Every read finds the file empty, every length request finds it whole.
         platform.fs.beforeRequest = [saved = std::make_shared<std::vector<std::uint8_t>>()](
                                         test::MemoryFileSystem& fs, FileRequest kind) {
             std::vector<std::uint8_t>& input = fs.files["SUBJ.TXT"].bytes;
             if (kind == FileRequest::Read && !input.empty()) {
                 *saved = input;
                 input.clear();
             }
             if (kind == FileRequest::Length && !saved->empty()) input = *saved;
         };
     }},

    // --- The two refusals ---------------------------------------------------------------
    {"an empty input file is refused", "", "old\r\n", "old\r\n", {kBanner, kEmptyMessage}},
    {"a missing input file is created empty and refused", std::nullopt, std::nullopt, std::nullopt,
     {kBanner, kEmptyMessage}, nullptr, ""},
    {"32,768 lines are refused", Repeat("\n", 32768), "old\r\n", "old\r\n", {kBanner, kTooManyMessage}},

    // --- Run-time errors ------------------------------------------------------------------
    {"no line feed at all: error 9", "no line end here", std::nullopt, std::nullopt, ErrorRows(9, 830)},
    {"lines ended by LF alone: error 62", Bytes({"one", "two"}, "\n"), "old\r\n", "old\r\n", ErrorRows(62, 881)},
    {"a lone LF joins two lines: error 62", "a\nb\r\nc\r\n", std::nullopt, std::nullopt, ErrorRows(62, 881)},
    {"a SUB byte ends the data early: error 62", "b\r\n\x1a" "a\r\n", std::nullopt, std::nullopt,
     ErrorRows(62, 881)},
    {"a line of 32,751 bytes: error 15", Repeat("L", 32751) + "\r\n", std::nullopt, std::nullopt,
     ErrorRows(15, 881)},
    {"the input removed between the passes: error 53", Bytes({"a"}), "old\r\n", "old\r\n", ErrorRows(53, 791),
     [](TestPlatform& platform) {
         platform.fs.beforeRequest = [](test::MemoryFileSystem& fs, FileRequest kind) {
             // One open already made means this is the second, the load pass's open for input.
             // Erasing the file at the first open would instead lead to the refusal of an empty
             // file, since a missing input is created there.
             if (kind == FileRequest::Open && fs.Requests(FileRequest::Open) == 1) fs.files.erase("SUBJ.TXT");
         };
     }},
    {"a read-only work file is left as it was: error 75", Bytes({"a", "b"}), "old\r\n", "old\r\n",
     ErrorRows(75, 1086), [](TestPlatform& platform) { platform.fs.files["SUBJ.WRK"].readOnly = true; }},
    {"the disk fills inside a line: error 61, the bytes that fit stay", Bytes({"aa", "bb"}), std::nullopt,
     "bb\r\na", ErrorRows(61, 1164), [](TestPlatform& platform) { platform.fs.diskFree = 5; }},
    {"the disk fills at a line end: error 61", Bytes({"aa", "bb"}), "old content\r\n", "bb\r", ErrorRows(61, 1168),
     [](TestPlatform& platform) { platform.fs.diskFree = 3; }},

    // --- A failing file request, at each place the passes make one ------------------
    {"the open for binary access refused three times", Bytes({"a"}), std::nullopt, std::nullopt, ErrorRows(75, 446),
     Fail(FileRequest::Open, 1, kAccessDenied, true)},
    {"the length for the empty-file test fails", Bytes({"a"}), std::nullopt, std::nullopt, ErrorRows(71, 466),
     Fail(FileRequest::Length, 1)},
    {"the position in the count loop fails", Bytes({"a"}), std::nullopt, std::nullopt, ErrorRows(71, 556),
     Fail(FileRequest::Seek, 1)},
    {"the length in the count loop fails", Bytes({"a"}), std::nullopt, std::nullopt, ErrorRows(71, 572),
     Fail(FileRequest::Length, 2)},
    {"the read of a full block fails", Repeat("x", 16384) + "\r\n", std::nullopt, std::nullopt, ErrorRows(71, 631),
     Fail(FileRequest::Read, 1)},
    {"the read of the last block fails", Repeat("x", 16384) + "\r\n", std::nullopt, std::nullopt, ErrorRows(71, 661),
     Fail(FileRequest::Read, 2)},
    {"the close after the count fails", Bytes({"a"}), std::nullopt, std::nullopt, ErrorRows(71, 729),
     Fail(FileRequest::Close, 1)},
    {"the open for input access fails", Bytes({"a"}), std::nullopt, std::nullopt, ErrorRows(71, 791),
     Fail(FileRequest::Open, 2)},
    {"a read inside a line fails", Bytes({Repeat("p", 100).c_str(), Repeat("q", 100).c_str()}), std::nullopt,
     std::nullopt, ErrorRows(71, 881), Fail(FileRequest::Read, 3)},
    {"the close after the load fails", Bytes({"a"}), std::nullopt, std::nullopt, ErrorRows(71, 944),
     Fail(FileRequest::Close, 2)},
    {"the close of the work file fails after every line is written", Bytes({"a", "b"}), std::nullopt,
     Bytes({"b", "a"}), ErrorRows(71, 1210), Fail(FileRequest::Close, 3)},
};

// Names a case in test output.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ProgramTest : public ::testing::TestWithParam<Case> {};

void RunCase(const Case& c, std::uint32_t lend);

// Each case runs twice: on a host that lends nothing, whose lines are read
// 128 bytes at a time, and on one that lends what it read ahead, 128 bytes
// at a time as well, so that the nth read is the same request either way.
TEST_P(ProgramTest, Run) {
    for (std::uint32_t lend : {0u, 128u}) {
        SCOPED_TRACE(lend == 0 ? "reads" : "lent bytes");
        RunCase(GetParam(), lend);
    }
}

void RunCase(const Case& c, std::uint32_t lend) {
    TestPlatform platform;
    platform.fs.lendBytes = lend;
    if (c.input) platform.fs.files["SUBJ.TXT"].bytes.assign(c.input->begin(), c.input->end());
    if (c.workBefore) platform.fs.files["SUBJ.WRK"].bytes.assign(c.workBefore->begin(), c.workBefore->end());
    platform.keystrokes.push_back("x");   // for the error trap's wait
    if (c.setup) c.setup(platform);

    EXPECT_EQ(RunProgram(platform), 0);

    auto work = platform.fs.files.find("SUBJ.WRK");
    if (c.workAfter) {
        ASSERT_NE(work, platform.fs.files.end()) << "no SUBJ.WRK";
        EXPECT_EQ(std::string(work->second.bytes.begin(), work->second.bytes.end()), *c.workAfter);
    } else {
        EXPECT_EQ(work, platform.fs.files.end()) << "SUBJ.WRK was made";
    }
    if (c.inputAfter) {
        auto input = platform.fs.files.find("SUBJ.TXT");
        ASSERT_NE(input, platform.fs.files.end()) << "no SUBJ.TXT left behind";
        EXPECT_EQ(std::string(input->second.bytes.begin(), input->second.bytes.end()), *c.inputAfter);
    }
    for (int row = 1; row <= 25; ++row) {
        std::string expected = row <= static_cast<int>(c.rows.size()) ? c.rows[row - 1] : "";
        EXPECT_EQ(platform.RowText(row), expected) << "row " << row;
    }
    // The banner and what the passes write are bright white on blue; the
    // fatal report light grey on black.
    EXPECT_EQ(platform.AttributeAt(1, 1), 0x1F);
    if (c.rows.size() >= 2) {
        EXPECT_EQ(platform.AttributeAt(2, 1), 0x1F);
    }
    if (c.rows.size() >= 5) {
        EXPECT_EQ(platform.AttributeAt(5, 1), 0x07);
    }
    // A refusal (banner and one message line) sounds the beep once; nothing else beeps.
    EXPECT_EQ(platform.tones.size(), c.rows.size() == 2 ? 1u : 0u);
    EXPECT_EQ(platform.fs.OpenHandles(), 0) << "a file was left open";
    EXPECT_TRUE(platform.displayRestored);
}

// Builds a name GoogleTest accepts, which means letters, digits and underscores only. Each run of
// other characters becomes one underscore, and none is left at either end: "CR LF LF: the second
// LF begins the next line", at index 4, becomes "4_CR_LF_LF_the_second_LF_begins_the_next_line".
std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
        // Cuts long names, so two cases may end up with the same text; the index put in front
        // keeps the names unique, as GoogleTest requires.
        if (name.size() >= 60) break;
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return std::to_string(info.index) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ProgramTest, ::testing::ValuesIn(kCases), CaseName);

// The count pass reads blocks of at most 16,384 bytes, one read request a
// block, and asks for the position and the length anew in every iteration,
// the last one (which finds nothing left) included.
// One read and one positioning an iteration; the length is asked by the
// empty-file test, by the first iteration, and then only where the length
// last asked leaves a block or less: the last block's iteration and the one
// that finds nothing left.
TEST(CountPass, ReadsBlocksAndAsksTheLengthNearTheEnd) {
    struct Size {
        int bytes;
        int blocks;
    } sizes[] = {{2, 1}, {16383, 1}, {16384, 1}, {16385, 2}, {32768, 2}, {40000, 3}, {100000, 7}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(size.bytes);
        TestPlatform platform;
        std::string input = Repeat(std::string(48, 'x') + "\r\n", size.bytes / 50 + 1).substr(0, size.bytes - 2) + "\r\n";
        platform.fs.files["SUBJ.TXT"].bytes.assign(input.begin(), input.end());
        platform.keystrokes.push_back("x");   // should the run fail after all
        EXPECT_EQ(RunProgram(platform), 0);
        int reads = 0, lengths = 0, positions = 0;
        for (FileRequest request : platform.fs.log) {
            if (request == FileRequest::Close) break;   // the end of the count pass
            reads += request == FileRequest::Read;
            lengths += request == FileRequest::Length;
            positions += request == FileRequest::Seek;
        }
        EXPECT_EQ(reads, size.blocks);
        EXPECT_EQ(positions, size.blocks + 1);
        EXPECT_EQ(lengths, size.blocks == 1 ? 3 : 4);
        EXPECT_EQ(platform.RowText(2), "") << "the run did not end normally";
        EXPECT_EQ(platform.fs.files.count("SUBJ.WRK"), 1u);
    }
}

}  // namespace
}  // namespace subjsort
