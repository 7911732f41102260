// companion_differential_test.cpp - subjsort-file against subjsort: the same SUBJ.WRK for the same SUBJ.TXT.
//
// Random inputs that the program holds (CR LF lines without Ctrl+Z, of at
// most 32,750 bytes): the program is run on SUBJ.TXT in a directory, the
// command on the same bytes, and the sorted bytes must agree to the last
// one. The inputs favour what a sort can get wrong: keys that agree in
// their first 32 bytes and differ after, lines of 31 to 33 bytes, empty
// lines, bytes above 127, runs of equal lines; and a few at the limits.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "binary_run.h"
#include "command_run.h"
#include "temp_dir.h"

namespace subjsort::files_test {
namespace {

std::string RandomLine(std::mt19937& random, const std::string& alphabet, std::size_t longest) {
    std::uniform_int_distribution<int> kind(0, 9);
    std::size_t length;
    switch (kind(random)) {
    case 0: length = 0; break;
    case 1: case 2: length = 31 + random() % 3; break;   // about the key's length
    case 3: length = random() % (longest + 1); break;
    default: length = random() % 40; break;
    }
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += alphabet[random() % alphabet.size()];
    return line;
}

// The lines of one case, ended by CR LF.
std::string RandomInput(std::mt19937& random, int lines) {
    std::string alphabet;
    switch (random() % 3) {
    case 0: alphabet = "ab"; break;   // many ties and shared beginnings
    case 1: alphabet = "abcdefghijklmnopqrstuvwxyz ABC019"; break;
    default:
        for (int byte = 0; byte < 256; ++byte)
            if (byte != 10 && byte != 13 && byte != 26) alphabet += static_cast<char>(byte);
        break;
    }
    std::size_t longest = random() % 8 == 0 ? 32750 : 200;
    // A common prefix of 32 bytes or more makes the keys equal: the order of
    // equal keys is the sort's own, and must agree too.
    std::string prefix = random() % 4 == 0 ? std::string(32 + random() % 3, 'k') : "";
    std::vector<std::string> pool;
    std::string text;
    for (int i = 0; i < lines; ++i) {
        std::string line;
        if (!pool.empty() && random() % 5 == 0) {
            line = pool[random() % pool.size()];   // a line seen before
        } else {
            line = (random() % 2 == 0 ? prefix : "") + RandomLine(random, alphabet, longest);
            if (line.size() > 32750) line.resize(32750);
            pool.push_back(line);
        }
        text += line + "\r\n";
    }
    return text;
}

struct Sorted {
    bool ok = false;
    std::string work;                 // SUBJ.WRK, or the command's output
    std::vector<std::string> rows;    // the report
};

Sorted ByTheProgram(const std::string& input) {
    TempDir dir;
    dir.Write("SUBJ.TXT", input);
    BinaryRun run = RunBinary(dir, {}, false, 120);
    Sorted sorted;
    sorted.ok = run.exited && run.status == 0 && run.rows.empty() && dir.Exists("SUBJ.WRK");
    if (sorted.ok) sorted.work = dir.Read("SUBJ.WRK");
    for (const std::string& row : run.rows)
        if (row != "Press any key to continue...") sorted.rows.push_back(row);   // the command waits for none
    return sorted;
}

Sorted ByTheCommand(const std::string& input, bool crlf) {
    TempDir dir;
    CommandResult run = RunCommand(dir, Command(crlf ? std::vector<std::string>{"--crlf"} : std::vector<std::string>{},
                                                input), 120);
    Sorted sorted;
    sorted.ok = !run.signaled && run.code == 0 && run.errors.empty();
    sorted.work = run.out;
    sorted.rows = SplitRows(run.errors);
    if (!sorted.rows.empty()) sorted.rows.pop_back();   // the command's own reason, after the report
    return sorted;
}

std::string WithoutCr(const std::string& text) {
    std::string out;
    for (char byte : text)
        if (byte != '\r') out += byte;
    return out;
}

TEST(CompanionDifferential, SameWorkFileAsTheProgram) {
    constexpr unsigned kSeed = 20270104;
    constexpr int kCases = 240;
    std::mt19937 random(kSeed);
    std::size_t bytes = 0;
    for (int index = 0; index < kCases; ++index) {
        int lines = random() % 10 == 0 ? 1 + static_cast<int>(random() % 4000) : 1 + static_cast<int>(random() % 300);
        std::string input = RandomInput(random, lines);
        bytes += input.size();
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", case " + std::to_string(index) + ", " +
                     std::to_string(lines) + " lines");
        Sorted program = ByTheProgram(input);
        ASSERT_TRUE(program.ok) << testing::PrintToString(program.rows);
        // Every third case goes in with LF line ends and comes out with LF.
        bool crlf = index % 3 != 0;
        Sorted command = ByTheCommand(crlf ? input : WithoutCr(input), crlf);
        ASSERT_TRUE(command.ok) << testing::PrintToString(command.rows);
        ASSERT_TRUE(command.work == (crlf ? program.work : WithoutCr(program.work)));
    }
    RecordProperty("cases", kCases);
    RecordProperty("bytes", static_cast<int>(bytes));
}

// At the limits the two agree too: the most lines, the most that are not
// empty, and one past each, which both refuse with the same report.
TEST(CompanionDifferential, SameAtTheLimits) {
    std::mt19937 random(7);
    auto nonEmpty = [&random](int count, int empty) {
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) lines.push_back(std::string(1 + random() % 40, static_cast<char>('a' + random() % 3)));
        for (int i = 0; i < empty; ++i) lines.insert(lines.begin() + random() % (lines.size() + 1), "");
        std::string text;
        for (const std::string& line : lines) text += line + "\r\n";
        return text;
    };
    const struct {
        const char* name;
        std::string input;
        bool sorts;
    } cases[] = {
        {"most lines", nonEmpty(20000, 12767), true},
        {"one line too many", nonEmpty(20000, 12768), false},
        {"most non-empty lines", nonEmpty(30713, 2054), true},
        {"one non-empty line too many", nonEmpty(30714, 0), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sorted program = ByTheProgram(c.input);
        Sorted command = ByTheCommand(c.input, true);
        EXPECT_EQ(program.ok, c.sorts);
        EXPECT_EQ(command.ok, c.sorts);
        EXPECT_TRUE(command.work == program.work);
        EXPECT_EQ(command.rows, program.rows);
    }
}

}  // namespace
}  // namespace subjsort::files_test
