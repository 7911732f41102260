// files_channels_test.cpp - the file channels over the in-memory file system: opens, reads, lines, writes, closes.
#include <cctype>
#include <string>
#include <vector>

#include "files_support.h"
#include "sorter/Locations.h"

namespace subjsort::files_test {
namespace {

using test::FileRequest;
using Log = std::vector<FileRequest>;
// Short names for the request kinds. The tests compare platform.fs.log with a Log of these, so the
// number and order of requests are part of the checked behaviour: one extra positioning breaks a
// test even when every byte comes out right.
constexpr FileRequest kOpen = FileRequest::Open;
constexpr FileRequest kCreate = FileRequest::Create;
constexpr FileRequest kRead = FileRequest::Read;
constexpr FileRequest kWrite = FileRequest::Write;
constexpr FileRequest kSeek = FileRequest::Seek;
constexpr FileRequest kClose = FileRequest::Close;

// The flag in a FileFailure separates plain error codes from device conditions, and the same
// number means different things in each: Code(4) is expected as error 67 on an open, Device(4) as
// error 72 on a read.
FileFailure Code(std::uint8_t code) { return FileFailure{code, false}; }
FileFailure Device(std::uint8_t condition) { return FileFailure{condition, true}; }

// ---- The three open sequences -------------------------------------------

TEST_F(ChannelTest, BinaryOpenTriesReadWriteThenWriteOnlyThenReadOnly) {
    Put("SUBJ.TXT", "a\nb\n");
    // The read-only flag refuses the first two tries, read and write, then write only. The third,
    // read only, succeeds, and the block is read through it.
    platform.fs.files["SUBJ.TXT"].readOnly = true;
    std::string block;
    EXPECT_EQ(Run([&] {
                  OpenChannel(name, 1, Access::Binary, location::OpenBinary);
                  block = Text(ReadBlock(1, 4, location::ReadLastBlock));
              }),
              Completed());
    EXPECT_EQ(platform.fs.log, (Log{kOpen, kOpen, kOpen, kRead}));   // refused twice as access denied
    EXPECT_EQ(block, "a\nb\n");
    EXPECT_EQ(Get("SUBJ.TXT"), "a\nb\n");
}

TEST_F(ChannelTest, BinaryOpenCreatesAMissingFileEmpty) {
    // Starts at -1 so that the 0 expected below can only have come from FileLength.
    FileOffset length = -1;
    EXPECT_EQ(Run([&] {
                  OpenChannel(name, 1, Access::Binary, location::OpenBinary);
                  length = FileLength(1, location::EmptyFileLength);
              }),
              Completed());
    EXPECT_EQ(platform.fs.log, (Log{kOpen, kCreate, FileRequest::Length}));
    EXPECT_EQ(length, 0);
    // The count must be checked before the next line, whose operator[] would itself add a missing
    // file and hide the failure.
    ASSERT_EQ(platform.fs.files.count("SUBJ.TXT"), 1u);
    EXPECT_TRUE(platform.fs.files["SUBJ.TXT"].bytes.empty());
}

TEST_F(ChannelTest, BinaryOpenCreatesWhenALaterTryFindsNoFile) {
    // Read and write refused for some other reason, then write only finds
    // the file missing: created all the same.
    platform.fs.FailNth(kOpen, 1, Code(5));
    EXPECT_EQ(Run([&] { OpenChannel(name, 1, Access::Binary, location::OpenBinary); }), Completed());
    EXPECT_EQ(platform.fs.log, (Log{kOpen, kOpen, kCreate}));
    EXPECT_EQ(platform.fs.files.count("SUBJ.TXT"), 1u);
}

// Opens that fail: the number of the last refusal at the open's location,
// no channel left open, the record given back, nothing created.
TEST_F(ChannelTest, RefusedOpensRaiseTheirFailureNumber) {
    // One refused open a row: the state of the file beforehand, the failures to inject, then the
    // expected requests and error number. In "last refusal counts" the three opens fail with 5, 5
    // and 4, and the error is 67, which belongs to code 4, not the 75 of code 5.
    struct Case {
        const char* what;
        Access access;
        std::uint16_t location;
        bool exists, readOnly, directory;
        std::vector<std::pair<FileRequest, FileFailure>> faults;
        bool notReady;
        Log log;
        int error;
    } cases[] = {
        {"binary, directory", Access::Binary, location::OpenBinary, true, false, true, {}, false,
         {kOpen, kOpen, kOpen}, 75},
        {"binary, create refused", Access::Binary, location::OpenBinary, false, false, false,
         {{kCreate, Code(5)}}, false, {kOpen, kCreate}, 75},
        {"binary, drive not ready", Access::Binary, location::OpenBinary, true, false, false, {}, true,
         {kOpen, kOpen, kOpen}, 71},
        {"binary, last refusal counts", Access::Binary, location::OpenBinary, true, false, false,
         {{kOpen, Code(5)}, {kOpen, Code(5)}, {kOpen, Code(4)}}, false, {kOpen, kOpen, kOpen}, 67},
        {"input, missing", Access::Input, location::OpenInput, false, false, false, {}, false, {kOpen}, 53},
        {"input, directory", Access::Input, location::OpenInput, true, false, true, {}, false, {kOpen}, 75},
        {"input, sharing violation", Access::Input, location::OpenInput, true, false, false,
         {{kOpen, Code(32)}}, false, {kOpen}, 70},
        {"input, drive not ready", Access::Input, location::OpenInput, true, false, false, {}, true, {kOpen}, 71},
        {"output, read-only", Access::Output, location::OpenOutput, true, true, false, {}, false, {kOpen}, 75},
        {"output, directory", Access::Output, location::OpenOutput, true, false, true, {}, false, {kOpen}, 75},
        {"output, write-protected", Access::Output, location::OpenOutput, false, false, false,
         {{kCreate, Device(0)}}, false, {kOpen, kCreate}, 70},
        {"output, too many open files", Access::Output, location::OpenOutput, true, false, false,
         {{kOpen, Code(4)}}, false, {kOpen}, 67},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TestPlatform fresh;
        // Each case on a platform of its own, with its own string space.
        SetHost(fresh);
        ResetChannels();
        ASSERT_TRUE(StartStringSpace());
        StringRef fileName = Make("SUBJ.TXT");
        // Taken after the name is made, so the name counts on both sides of the later comparison
        // and only a record left behind could make a difference.
        std::uint32_t before = LiveStrings();
        if (c.exists) {
            fresh.fs.files["SUBJ.TXT"] = test::MemoryFile{{'o', 'l', 'd'}, c.readOnly, c.directory};
        }
        int nth = 0;
        // Failures of opens are numbered in the order listed, so three of them hit the first,
        // second and third open. A failure of another kind hits the first request of its kind. The
        // platform is new, so both counts start from nothing.
        for (const auto& [kind, failure] : c.faults) fresh.fs.FailNth(kind, kind == kOpen ? ++nth : 1, failure);
        fresh.fs.driveNotReady = c.notReady;

        EXPECT_EQ(RunOn(fresh, [&] { OpenChannel(fileName, 1, c.access, c.location); }), Error(c.error, c.location));
        EXPECT_EQ(fresh.fs.log, c.log);
        EXPECT_FALSE(ChannelIsOpen(1));
        EXPECT_EQ(fresh.fs.OpenHandles(), 0);
        EXPECT_EQ(LiveStrings(), before);
        EXPECT_EQ(fresh.fs.files.count("SUBJ.TXT"), c.exists ? 1u : 0u);
        // A refused output open must not have cut the file: the old three bytes have to be there
        // still.
        if (c.exists && !c.directory) {
            EXPECT_EQ(fresh.fs.files["SUBJ.TXT"].bytes, (std::vector<std::uint8_t>{'o', 'l', 'd'}));
        }
    }
    // Each `fresh` platform ended with its pass through the loop, so the fixture's own platform
    // has to be the host again before anything else runs. Channels and string space start anew
    // with it.
    SetHost(platform);
    ResetChannels();
    ASSERT_TRUE(StartStringSpace());
}

TEST_F(ChannelTest, InputOpenReadsTheFirst128BytesAtOnce) {
    Put("SUBJ.TXT", std::string(300, 'x'));
    platform.fs.files["SUBJ.TXT"].readOnly = true;   // read only is all that input access asks for
    EXPECT_EQ(Run([&] { OpenChannel(name, 1, Access::Input, location::OpenInput); }), Completed());
    // The file has 300 bytes, yet the open makes one read and no positioning; the rest is fetched
    // when lines are asked for.
    EXPECT_EQ(platform.fs.log, (Log{kOpen, kRead}));
    EXPECT_TRUE(ChannelIsOpen(1));
    // The record holds the read buffer: one string while the channel is open.
    EXPECT_EQ(LiveStrings(), baseline + 1);
    EXPECT_EQ(Run([&] { CloseChannel(1, location::CloseAfterLoad); }), Completed());
    EXPECT_EQ(LiveStrings(), baseline);
    EXPECT_EQ(Get("SUBJ.TXT"), std::string(300, 'x'));
}

TEST_F(ChannelTest, InputOpenWhoseFirstReadFailsLeavesTheChannelOpen) {
    Put("SUBJ.TXT", "abc");
    platform.fs.FailNth(kRead, 1, Device(11));   // read fault
    // The file itself was opened before its first read failed, so the error carries the open's
    // location but the channel, its handle and its record stay. This differs from a refused open,
    // which leaves nothing, and it is why CloseAllAtEnd has to clean up here.
    EXPECT_EQ(Run([&] { OpenChannel(name, 1, Access::Input, location::OpenInput); }), Error(72, location::OpenInput));
    EXPECT_TRUE(ChannelIsOpen(1));
    CloseAllAtEnd();
    EXPECT_FALSE(ChannelIsOpen(1));
    EXPECT_EQ(platform.fs.OpenHandles(), 0);
    EXPECT_EQ(LiveStrings(), baseline);
}

TEST_F(ChannelTest, OutputOpenCutsAnExistingFileAndCreatesAMissingOne) {
    for (bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "existing" : "missing");
        // Both the files and the log are emptied for each pass. Otherwise the second pass would
        // find the work file of the first and never come to the create.
        platform.fs.files.clear();
        platform.fs.log.clear();
        if (exists) Put("SUBJ.WRK", std::string(1000, 'o'));
        StringRef work = Make("SUBJ.WRK");
        EXPECT_EQ(Run([&] {
                      OpenChannel(work, 1, Access::Output, location::OpenOutput);
                      WriteText(1, Make("new"), location::WriteText);
                      WriteLineEnd(1, location::WriteLineEnd);
                      CloseChannel(1, location::CloseWorkFile);
                  }),
                  Completed());
        // Open (or create), position 0, cut there; the text, the line end,
        // the end set at the close, the close.
        Log expected = exists ? Log{kOpen, kSeek, kWrite, kWrite, kWrite, kWrite, kClose}
                              : Log{kOpen, kCreate, kSeek, kWrite, kWrite, kWrite, kWrite, kClose};
        // The file's final bytes alone would not prove the cut at the open, because the close sets
        // the end as well. The log shows it as the first write after the positioning.
        EXPECT_EQ(platform.fs.log, expected);
        EXPECT_EQ(Get("SUBJ.WRK"), "new\r\n");
    }
}

// ---- ReadBlock, FileLength, FilePosition ---------------------------------

TEST_F(ChannelTest, ReadBlockGivesExactlyTheBytesObtained) {
    std::string all;
    for (int i = 0; i < 300; ++i) all += static_cast<char>(i % 256);   // every byte value, 10, 13, 26 and 0 included
    Put("SUBJ.TXT", all);
    std::vector<std::string> blocks;
    std::vector<FileOffset> positions;
    FileOffset length = 0;
    EXPECT_EQ(Run([&] {
                  OpenChannel(name, 1, Access::Binary, location::OpenBinary);
                  length = FileLength(1, location::CountLength);
                  // The 300 bytes come as 256 from position 0, then 44 from position 256, then an
                  // empty block at position 300. Reading at the end is no error and does not move
                  // the position.
                  for (int i = 0; i < 3; ++i) {
                      positions.push_back(FilePosition(1, location::CountPosition));
                      StringRef block = ReadBlock(1, 256, location::ReadFullBlock);
                      blocks.push_back(Text(block));
                      // Each block is given back once its text is copied, so that the count at the
                      // end of the test shows the channel's record alone.
                      ReleaseString(block);
                  }
                  positions.push_back(FilePosition(1, location::CountPosition));
              }),
              Completed());
    EXPECT_EQ(length, 300);
    EXPECT_EQ(blocks, (std::vector<std::string>{all.substr(0, 256), all.substr(256), ""}));
    EXPECT_EQ(positions, (std::vector<FileOffset>{0, 256, 300, 300}));
    // One request for each block, one for the length, one positioning for each position.
    EXPECT_EQ(platform.fs.Requests(kRead), 3);
    EXPECT_EQ(platform.fs.Requests(FileRequest::Length), 1);
    // Four calls of FilePosition account for all four positionings, so ReadBlock itself makes none
    // and reads on from where the file stands.
    EXPECT_EQ(platform.fs.Requests(kSeek), 4);
    EXPECT_EQ(LiveStrings(), baseline + 1);   // only the record
}

TEST_F(ChannelTest, FailedBinaryRequestsRaiseAtTheirLocation) {
    struct Case {
        const char* what;
        FileRequest kind;
        FileFailure failure;
        int error;
        std::uint16_t location;
    } cases[] = {
        {"read, data error", kRead, Device(4), 72, location::ReadFullBlock},
        {"read, invalid handle", kRead, Code(6), 51, location::ReadFullBlock},
        {"length, drive not ready", FileRequest::Length, Device(2), 71, location::CountLength},
        {"position, general failure", kSeek, Device(12), 57, location::CountPosition},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Put("SUBJ.TXT", std::string(100, 'x'));
        ASSERT_EQ(Run([&] { OpenChannel(name, 1, Access::Binary, location::OpenBinary); }), Completed());
        // The cases share one platform, so the failing request is numbered from those already
        // made; it is the next one of its kind, after the open has succeeded.
        platform.fs.FailNth(c.kind, platform.fs.Requests(c.kind) + 1, c.failure);
        EXPECT_EQ(Run([&] {
                      // Exactly one of the three calls runs in each case, the one that makes the
                      // request set to fail.
                      if (c.kind == kRead) ReadBlock(1, 64, c.location);
                      if (c.kind == FileRequest::Length) FileLength(1, c.location);
                      if (c.kind == kSeek) FilePosition(1, c.location);
                  }),
                  Error(c.error, c.location));
        EXPECT_TRUE(ChannelIsOpen(1));              // left for the end of the program
        EXPECT_EQ(LiveStrings(), baseline + 1);     // no block left behind
        // Frees channel 1 for the next case; opening a channel that is still open raises error 55.
        CloseAllAtEnd();
    }
}

// ---- ReadLine --------------------------------------------------------------

struct LineCase {
    // Names the case in traces and, through the name function at the end of the table, in the
    // test's own name. Two texts must therefore differ in more than their punctuation.
    const char* what;
    std::string file;
    std::vector<std::string> lines;   // what the reads return, in order
    int thenError;                    // the error of the read after them, 0: none tried
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LineCase. Without it a failing case would be shown as raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.what; }

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// WithParamInterface adds GetParam to the existing fixture, so ChannelTest itself can stay without
// a parameter for the TEST_F tests.
class ReadLineTest : public ChannelTest, public ::testing::WithParamInterface<LineCase> {};

// Lines read 128 bytes at a time, and lines taken from bytes that the host
// lends, in loans of every size that puts a line's end, its CR LF or the
// loan's own end at another place.
constexpr std::uint32_t kLoanSizes[] = {0, 1, 2, 3, 16, 127, 128, 4096};

TEST_P(ReadLineTest, FollowsTheLineRules) {
    const LineCase& c = GetParam();
    for (std::uint32_t loan : kLoanSizes) {
        SCOPED_TRACE(loan == 0 ? std::string("reads") : "loans of " + std::to_string(loan));
        // Has to be set before the open, since the open already makes the first read or takes the
        // first loan.
        platform.fs.lendBytes = loan;
        Put("SUBJ.TXT", c.file);
        ASSERT_EQ(Run([&] { OpenChannel(name, 1, Access::Input, location::OpenInput); }), Completed());
        std::vector<std::string> lines;
        // Reads exactly as many lines as the case expects. One line too few stops the test at the
        // ASSERT; one too many shows up afterwards, when the next read does not raise the expected
        // error.
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            StringRef line = 0;
            ASSERT_EQ(Run([&] { line = ReadLine(1, location::ReadLine); }), Completed()) << "read " << i + 1;
            lines.push_back(Text(line));
            ReleaseString(line);
        }
        EXPECT_EQ(lines, c.lines);
        if (c.thenError != 0) {
            EXPECT_EQ(Run([&] { ReadLine(1, location::ReadLine); }), Error(c.thenError, location::ReadLine));
            // Matters most for error 15: by then many pieces of the long line have been gathered,
            // and all of them must be given back, leaving the channel's record.
            EXPECT_EQ(LiveStrings(), baseline + 1);   // nothing of the line is left behind
            // Only the end of the data is tried twice. For a line that was too long, nothing is
            // laid down here about the reads after it.
            if (c.thenError == 62) {
                // The end of the data stays where it is: every later read stops there.
                EXPECT_EQ(Run([&] { ReadLine(1, location::ReadLine); }), Error(62, location::ReadLine));
            }
        }
        CloseAllAtEnd();
        EXPECT_EQ(LiveStrings(), baseline);
    }
}

// The length 14 is given because the second byte is 0, where a plain literal would end. CR and SUB
// are left out, as they have a meaning in a line; LF has cases of its own.
const std::string kMixed = std::string("\t\0\x01\x7f\x80\xfe\xff \"a,b\" ", 14);

// Many lengths are set by the 128-byte piece: after 127 letters the CR is the last byte of the
// first piece and its LF the first byte of the second. The longest line allowed is 32,750 bytes;
// one more raises error 15. Literals are split after \x1a because a following b or c would be read
// as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Channels, ReadLineTest,
    ::testing::Values(
        LineCase{"crlf lines", "ab\r\ncd\r\n", {"ab", "cd"}, 62},
        LineCase{"last line without line end", "ab\r\ncd", {"ab", "cd"}, 62},
        LineCase{"empty file", "", {}, 62},
        LineCase{"lone cr ends a line", "ab\rcd\r\n", {"ab", "cd"}, 62},
        LineCase{"cr as the last byte", "ab\r", {"ab"}, 62},
        LineCase{"lf alone is text", "ab\ncd\n", {"ab\ncd\n"}, 62},
        LineCase{"only one lf is dropped", "a\r\n\nb\r\n", {"a", "\nb"}, 62},
        LineCase{"two line ends in a row", "a\r\n\r\nb\r\n", {"a", "", "b"}, 62},
        LineCase{"cr cr", "\r\r", {"", ""}, 62},
        LineCase{"sub ends the data", "a\r\nb\x1a" "c\r\nd\r\n", {"a", "b"}, 62},
        LineCase{"sub at a line start", "a\r\n\x1a" "b\r\n", {"a"}, 62},
        LineCase{"sub first", "\x1a", {}, 62},
        LineCase{"every other byte is text", kMixed + "\r\n", {kMixed}, 62},
        LineCase{"cr lf across two pieces", Repeat('x', 127) + "\r\n" + "y\r\n", {Repeat('x', 127), "y"}, 62},
        LineCase{"cr ending the first piece, lf missing", Repeat('x', 127) + "\ry", {Repeat('x', 127), "y"}, 62},
        LineCase{"cr ending the file at a piece end", Repeat('x', 127) + "\r", {Repeat('x', 127)}, 62},
        LineCase{"line of 128 bytes", Repeat('a', 128) + "\r\nb", {Repeat('a', 128), "b"}, 62},
        LineCase{"lines of 256 and 512 bytes", Repeat('a', 256) + "\r\n" + Repeat('b', 512) + "\r\n",
                 {Repeat('a', 256), Repeat('b', 512)}, 62},
        LineCase{"line of 257 bytes at the end", Repeat('c', 257), {Repeat('c', 257)}, 62},
        LineCase{"line of 32,750 bytes", Repeat('m', 32750) + "\r\nz", {Repeat('m', 32750), "z"}, 62},
        LineCase{"line of 32,751 bytes", Repeat('m', 32751) + "\r\n", {}, 15},
        LineCase{"lf text longer than 32,750 bytes", Repeat('\n', 40000), {}, 15}),
    [](const ::testing::TestParamInfo<LineCase>& param) {
        std::string name;
        // Test names may hold only letters, digits and underscores, so "line of 32,750 bytes"
        // becomes line_of_32_750_bytes. The cast is needed because isalnum is undefined for
        // negative char values.
        for (const char* p = param.param.what; *p != '\0'; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST_F(ChannelTest, EachRefillIsOnePositioningAndOneRead) {
    Put("SUBJ.TXT", Repeat('x', 1000) + "\r\n");
    StringRef line = 0;
    ASSERT_EQ(Run([&] {
                  OpenChannel(name, 1, Access::Input, location::OpenInput);
                  line = ReadLine(1, location::ReadLine);
              }),
              Completed());
    EXPECT_EQ(StringLength(line), 1000);
    // Bytes 0..127 come with the open; 128..1001 take seven pieces of 128.
    EXPECT_EQ(platform.fs.Requests(kRead), 8);
    // The file has 1002 bytes; 874 remain after the open, which is six full pieces and one of 106
    // bytes. That last piece holds both CR and LF, so looking for the LF costs no further request.
    EXPECT_EQ(platform.fs.Requests(kSeek), 7);
    // Entries 0 and 1 are the open and its own read. From entry 2 on the log must consist of
    // pairs, a positioning and then a read.
    for (std::size_t i = 2; i < platform.fs.log.size(); i += 2) {
        EXPECT_EQ(platform.fs.log[i], kSeek);
        EXPECT_EQ(platform.fs.log[i + 1], kRead);
    }
    // The line is one string of its length; with the record, two strings.
    EXPECT_EQ(LiveStrings(), baseline + 2);
    ReleaseString(line);
}

TEST_F(ChannelTest, LentBytesAreTakenWhereTheyLieWithoutPositioning) {
    platform.fs.lendBytes = 300;
    Put("SUBJ.TXT", Repeat('x', 1000) + "\r\n" + "ab\r\n");
    StringRef first = 0, second = 0;
    ASSERT_EQ(Run([&] {
                  OpenChannel(name, 1, Access::Input, location::OpenInput);
                  first = ReadLine(1, location::ReadLine);
                  second = ReadLine(1, location::ReadLine);
              }),
              Completed());
    EXPECT_EQ(Text(first), Repeat('x', 1000));
    EXPECT_EQ(Text(second), "ab");
    // Loans from 0, 300, 600 and 900 hold both lines; one request each, none
    // of them a positioning.
    EXPECT_EQ(platform.fs.Requests(kRead), 4);
    EXPECT_EQ(platform.fs.Requests(kSeek), 0);
    // The record keeps its read buffer all the same: the same string space
    // as without loans.
    EXPECT_EQ(LiveStrings(), baseline + 3);
    ReleaseString(first);
    ReleaseString(second);
}

// Lines of every length from 0 to 300, ended by CR LF or a lone CR, put
// their ends at every place of the 128-byte piece and of the blocks that the
// search for a line end looks at; the bytes inside are one bit or one value
// away from CR and SUB. Some lines are made straight from the piece, others
// gathered across pieces; the lines must come back the same either way.
TEST_F(ChannelTest, LineEndsAreFoundAtEveryPlaceOfThePiece) {
    // Around CR (0x0d) lie 0x0c and 0x0e, around SUB (0x1a) 0x19 and 0x1b. The others are the two
    // with one high bit added: 0x8d and 0x9a with 0x80, 0x4d and 0x5a with 0x40. A search that
    // masks or compares too loosely would stop at one of them.
    const std::string nearMisses = "\x0c\x0e\x19\x1b\x8d\x9a\x4d\x5a";
    // This hides the namespace's own Text inside the test, hence files_test::Text below. The
    // starting byte moves on with the length, so a given place in the line holds different values
    // from line to line, and the same length always makes the same text.
    auto Text = [&](std::size_t length) {
        std::string text;
        for (std::size_t k = 0; k < length; ++k) text += nearMisses[(length + k) % nearMisses.size()];
        return text;
    };
    // The remainder by 3 picks the line end, the half of the range picks reads or loans. So 1 is
    // lone CR by reads, and 4 is lone CR in loans of 100.
    for (int ends = 0; ends < 6; ++ends) {
        SCOPED_TRACE(ends % 3 == 0 ? "CR LF" : ends % 3 == 1 ? "lone CR" : "both in turn");
        platform.fs.lendBytes = ends < 3 ? 0 : 100;   // then in loans of 100 bytes
        std::string file;
        std::vector<std::string> expected;
        for (std::size_t length = 0; length <= 300; ++length) {
            expected.push_back(Text(length));
            // With both kinds in turn, even lengths end in CR LF and odd ones in a lone CR. None
            // of the text bytes is an LF, so a line after a lone CR can never lose its first byte
            // as if it were the LF of a pair.
            bool lineFeed = ends % 3 == 0 || (ends % 3 == 2 && length % 2 == 0);
            file += Text(length) + (lineFeed ? "\r\n" : "\r");
        }
        Put("SUBJ.TXT", file);
        ASSERT_EQ(Run([&] { OpenChannel(name, 1, Access::Input, location::OpenInput); }), Completed());
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            StringRef line = 0;
            ASSERT_EQ(Run([&] { line = ReadLine(1, location::ReadLine); }), Completed()) << "line " << i;
            lines.push_back(files_test::Text(line));
            ReleaseString(line);
        }
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(Run([&] { ReadLine(1, location::ReadLine); }), Error(62, location::ReadLine));
        CloseAllAtEnd();
    }

    // A SUB byte at every place of the first two pieces ends the data there.
    platform.fs.lendBytes = 0;
    // Runs twice through the offsets 0 to 260, first by reads and from 261 on by loans: 300 puts
    // the SUB at offset 39 in a file lent 100 bytes at a time.
    for (std::size_t at = 0; at <= 520; ++at) {
        SCOPED_TRACE(at);
        if (at == 261) platform.fs.lendBytes = 100;   // then in loans
        Put("SUBJ.TXT", Text(at % 261) + "\x1a" + "behind\r\n");
        ASSERT_EQ(Run([&] { OpenChannel(name, 1, Access::Input, location::OpenInput); }), Completed());
        // With the SUB at offset 0 there is no line at all and the first read must raise 62. At
        // any other offset the text before it comes back as a last line without a line end.
        if (at % 261 > 0) {
            StringRef line = 0;
            ASSERT_EQ(Run([&] { line = ReadLine(1, location::ReadLine); }), Completed());
            EXPECT_EQ(files_test::Text(line), Text(at % 261));
            ReleaseString(line);
        }
        EXPECT_EQ(Run([&] { ReadLine(1, location::ReadLine); }), Error(62, location::ReadLine));
        CloseAllAtEnd();
    }
    EXPECT_EQ(LiveStrings(), baseline);
}

TEST_F(ChannelTest, ErrorsInsideReadLineLeaveNoStringBehind) {
    struct Case {
        const char* what;
        std::string file;
        FileRequest kind;
        // In the file of 600 letters the open takes bytes 0 to 127, and refills start at 128, 256
        // and 384. The third therefore fails with three pieces already gathered, all of which have
        // to be released.
        int nth;   // counted from the first request after the open
        FileFailure failure;
        int error;
        std::uint32_t loan = 0;
    } cases[] = {
        {"refill positioning fails", Repeat('x', 600) + "\r\n", kSeek, 3, Device(6), 72},
        {"refill read fails", Repeat('x', 600) + "\r\n", kRead, 3, Device(11), 72},
        {"refill read, drive not ready", Repeat('x', 600) + "\r\n", kRead, 1, Device(2), 71},
        // The CR ends the first piece: the look for its LF refills.
        {"lf look-ahead fails", Repeat('x', 127) + "\r\n", kRead, 1, Code(6), 51},
        // Lent bytes: a loan is a read.
        {"lent: a loan inside the line fails", Repeat('x', 600) + "\r\n", kRead, 3, Device(11), 72, 128},
        {"lent: the loan for the lf fails", Repeat('x', 127) + "\r\n", kRead, 1, Device(2), 71, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform.fs.lendBytes = c.loan;
        Put("SUBJ.TXT", c.file);
        ASSERT_EQ(Run([&] { OpenChannel(name, 1, Access::Input, location::OpenInput); }), Completed());
        // Added to the requests made so far, because the open has already used one read and
        // earlier cases have used more.
        platform.fs.FailNth(c.kind, platform.fs.Requests(c.kind) + c.nth, c.failure);
        EXPECT_EQ(Run([&] { ReadLine(1, location::ReadLine); }), Error(c.error, location::ReadLine));
        EXPECT_EQ(LiveStrings(), baseline + 1);
        CloseAllAtEnd();
    }
}

TEST_F(ChannelTest, ReadLineWithNoStringReferenceLeftRaises14) {
    Put("SUBJ.TXT", Repeat('x', 300) + "\r\n");
    // Opened before the references are used up, as the open needs one for its record. After that
    // ReadLine is the first to ask for a string and find none.
    ASSERT_EQ(Run([&] { OpenChannel(name, 1, Access::Input, location::OpenInput); }), Completed());
    std::vector<StringRef> held;
    while (LiveStrings() < kLastReference) held.push_back(Make("h"));
    EXPECT_EQ(Run([&] { ReadLine(1, location::ReadLine); }), Error(14, location::ReadLine));
    // The failed read has neither kept a reference nor given back one that was not its own.
    EXPECT_EQ(LiveStrings(), static_cast<std::uint32_t>(kLastReference));
    for (StringRef h : held) ReleaseString(h);
}

// ---- Writes and closes -----------------------------------------------------

class OutputTest : public ChannelTest {
protected:
    void SetUp() override {
        ChannelTest::SetUp();
        work = Make("SUBJ.WRK");
        // Taken again after the work file's name is made and before the open, so the baseline
        // counts the name but not the channel's record.
        baseline = LiveStrings();
        ASSERT_EQ(Run([&] { OpenChannel(work, 1, Access::Output, location::OpenOutput); }), Completed());
        // Drops the requests of the open, so that the tests see only their own in the log.
        platform.fs.log.clear();
    }
    StringRef work = 0;
};

TEST_F(OutputTest, WritesHandOverExactlyTheirBytes) {
    // Seven bytes, the length given because of the 0 among them. LF, CR and SUB must reach the
    // file unchanged, although they would mean something when read back as lines.
    const std::string text = std::string("a\nb\r\x1a\0\xff", 7);
    EXPECT_EQ(Run([&] {
                  WriteText(1, Make(text), location::WriteText);
                  WriteLineEnd(1, location::WriteLineEnd);
                  WriteText(1, 0, location::WriteText);   // empty: no request
                  WriteLineEnd(1, location::WriteLineEnd);
              }),
              Completed());
    EXPECT_EQ(platform.fs.log, (Log{kWrite, kWrite, kWrite}));
    EXPECT_EQ(Get("SUBJ.WRK"), text + "\r\n\r\n");
    FileOffset position = 0;
    EXPECT_EQ(Run([&] { position = FilePosition(1, location::None); }), Completed());
    // Seven bytes of text and two line ends of two bytes each. The position is asked for only
    // after the log has been compared, since asking is a request too.
    EXPECT_EQ(position, 11);
}

TEST_F(OutputTest, ShortWriteRaises61WithExactlyTheBytesTaken) {
    // room is how many bytes the disk still takes after the first two lines. With 2, "lo" of "long
    // one" gets through; with 9, all eight letters and the CR, so it is the line end that raises
    // the error.
    struct Case {
        const char* what;
        std::int64_t room;
        std::uint16_t location;
        std::string file;
    } cases[] = {
        {"text cut", 2, location::WriteText, "line1\r\nline2\r\nlo"},
        {"no room for the text", 0, location::WriteText, "line1\r\nline2\r\n"},
        {"line end cut", 9, location::WriteLineEnd, "line1\r\nline2\r\nlong one\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Run([&] {
                      // In the first case this closes the channel opened by SetUp; in the later
                      // ones the channel is closed already, which is no error. Opening again cuts
                      // the file, so every case starts from an empty one.
                      CloseChannel(1, location::CloseWorkFile);
                      OpenChannel(work, 1, Access::Output, location::OpenOutput);
                      for (const char* line : {"line1", "line2"}) {
                          StringRef text = Make(line);
                          WriteText(1, text, location::WriteText);
                          ReleaseString(text);
                          WriteLineEnd(1, location::WriteLineEnd);
                      }
                  }),
                  Completed());
        platform.fs.diskFree = c.room;
        // Made outside Run so that the reference is still at hand to release after the error has
        // ended the calls inside.
        StringRef text = Make("long one");
        EXPECT_EQ(Run([&] {
                      WriteText(1, text, location::WriteText);
                      WriteLineEnd(1, location::WriteLineEnd);
                  }),
                  Error(61, c.location));
        ReleaseString(text);
        EXPECT_EQ(Get("SUBJ.WRK"), c.file);
        // The end of the program closes the channel and sets the end
        // behind the last byte written: nothing is removed or repaired.
        CloseAllAtEnd();
        EXPECT_EQ(Get("SUBJ.WRK"), c.file);
        EXPECT_EQ(platform.fs.OpenHandles(), 0);
        // Lifts the limit again, or the first two lines of the next case would not fit.
        platform.fs.diskFree = -1;
    }
}

TEST_F(OutputTest, RefusedWritesRaiseTheirFailureNumber) {
    struct Case {
        const char* what;
        FileFailure failure;
        bool lineEnd;
        int error;
    } cases[] = {
        {"write fault on the text", Device(10), false, 72},
        {"write-protected on the line end", Device(0), true, 70},
        {"lock violation", Code(33), false, 70},
        {"access denied", Code(5), true, 75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The text is the next write and the line end the one after it, so the failure is set one
        // or two writes ahead. The channel stays open from case to case; a refused write does not
        // close it.
        platform.fs.FailNth(kWrite, platform.fs.Requests(kWrite) + (c.lineEnd ? 2 : 1), c.failure);
        StringRef text = Make("abc");
        std::uint16_t at = c.lineEnd ? location::WriteLineEnd : location::WriteText;
        EXPECT_EQ(Run([&] {
                      WriteText(1, text, location::WriteText);
                      WriteLineEnd(1, location::WriteLineEnd);
                  }),
                  Error(c.error, at));
        ReleaseString(text);
    }
}

TEST_F(OutputTest, CloseSetsTheEndAndFreesTheChannelEvenWhenARequestFails) {
    struct Case {
        const char* what;
        FileRequest kind;
        FileFailure failure;
        int error;
    } cases[] = {
        {"none", kClose, {}, 0},
        {"setting the end fails", kWrite, Device(2), 71},
        {"the close fails", kClose, Code(6), 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp leaves the channel open for the first case. Each close frees it, even a failed
        // one, so the later cases have to open it again, and their log is cleared only after that.
        if (!ChannelIsOpen(1)) {
            ASSERT_EQ(Run([&] { OpenChannel(work, 1, Access::Output, location::OpenOutput); }), Completed());
        }
        platform.fs.log.clear();
        if (c.error != 0) platform.fs.FailNth(c.kind, platform.fs.Requests(c.kind) + 1, c.failure);
        Outcome closed = Run([&] { CloseChannel(1, location::CloseWorkFile); });
        // When setting the end fails, the close still goes ahead, and the error raised afterwards
        // is the one from setting the end.
        EXPECT_EQ(closed, c.error == 0 ? Completed() : Error(c.error, location::CloseWorkFile));
        EXPECT_EQ(platform.fs.log, (Log{kWrite, kClose}));   // the close is made whatever the first answered
        EXPECT_FALSE(ChannelIsOpen(1));
        EXPECT_EQ(platform.fs.OpenHandles(), 0);
        EXPECT_EQ(LiveStrings(), baseline);
    }
}

TEST_F(ChannelTest, CloseAllStopsAtTheFirstFailureAndTheEndIgnoresIt) {
    for (bool atEnd : {false, true}) {
        SCOPED_TRACE(atEnd ? "end of program" : "CloseAll");
        Put("A", "a");
        Put("B", "b");
        Put("C", "c");
        ASSERT_EQ(Run([&] {
                      OpenChannel(Make("A"), 1, Access::Binary, location::OpenBinary);
                      OpenChannel(Make("B"), 2, Access::Input, location::OpenBinary);
                      OpenChannel(Make("C"), 3, Access::Binary, location::OpenBinary);
                  }),
                  Completed());
        // Channels are closed in ascending order, so the second close from here on is that of
        // channel 2.
        platform.fs.FailNth(kClose, platform.fs.Requests(kClose) + 2, Device(2));
        if (atEnd) {
            // No error comes out of this call, but it stops at the failure just as CloseAll does:
            // in both passes channel 3 is still open afterwards.
            CloseAllAtEnd();
        } else {
            EXPECT_EQ(Run([&] { CloseAll(location::EmptyFileCloseAll); }), Error(71, location::EmptyFileCloseAll));
        }
        // Channel 1 closed, channel 2 freed though its close failed, channel 3 untouched.
        EXPECT_FALSE(ChannelIsOpen(1));
        EXPECT_FALSE(ChannelIsOpen(2));
        EXPECT_TRUE(ChannelIsOpen(3));
        // The failure is used up, so this second call closes channel 3, and the next pass can open
        // all three again.
        CloseAllAtEnd();
        EXPECT_FALSE(ChannelIsOpen(3));
        EXPECT_EQ(platform.fs.OpenHandles(), 0);
    }
}

TEST_F(ChannelTest, OperationsThatDoNotFitTheChannel) {
    Put("SUBJ.TXT", "abc\r\n");
    ASSERT_EQ(Run([&] { OpenChannel(name, 1, Access::Input, location::OpenInput); }), Completed());
    // A channel open for input refuses blocks and writes with 54. A channel that is not open, or
    // the number 0, raises 52, and opening one already in use raises 55. Each error carries the
    // location of the refused call.
    EXPECT_EQ(Run([&] { ReadBlock(1, 3, location::ReadFullBlock); }), Error(54, location::ReadFullBlock));
    EXPECT_EQ(Run([&] { WriteLineEnd(1, location::WriteLineEnd); }), Error(54, location::WriteLineEnd));
    EXPECT_EQ(Run([&] { ReadLine(2, location::ReadLine); }), Error(52, location::ReadLine));
    EXPECT_EQ(Run([&] { OpenChannel(name, 1, Access::Input, location::OpenInput); }), Error(55, location::OpenInput));
    EXPECT_EQ(Run([&] { OpenChannel(name, 0, Access::Input, location::OpenInput); }), Error(52, location::OpenInput));
    // Closing a channel that is not open is no error and makes no request.
    platform.fs.log.clear();
    EXPECT_EQ(Run([&] { CloseChannel(2, location::CloseAfterLoad); }), Completed());
    EXPECT_TRUE(platform.fs.log.empty());
}

}  // namespace
}  // namespace subjsort::files_test
