// fuzz_program.cpp - runs the whole program on an arbitrary SUBJ.TXT and checks every outcome.
//
// The input bytes are the input file. The expected outcome is worked out here
// independently, from the line rules: the count of LF bytes, the refusals, the
// lines as the load splits them (CR, CR LF, SUB, end of file), the errors 9,
// 15 and 62, and the order of the halving-increment Shell sort. Then the run
// on the test platform must match it exactly: exit status, work file, screen
// cells with their colours, cursor, beep, key taken, files left open.
//
// Built with SUBJSORT_FUZZ_LARGE (fuzz_large_program.cpp), an input is not
// the file itself but the recipe of a large one: tens of thousands of short
// lines, so that the limit of strings held at once (error 14) and that of
// line feeds are reached. A target of its own, as each of its runs takes
// far longer than one on a small file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/test/Machine.h"
#include "sorter/Program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kMaxLine = 32750;
constexpr std::uint32_t kMaxLines = 32767;
constexpr std::size_t kKeyBytes = 32;
constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr std::uint8_t kPlain = 0x07;    // light grey on black
constexpr std::uint8_t kBanner = 0x1F;   // bright white on blue

// Raw inputs past this size are refused; the generator makes the larger ones.
constexpr std::size_t kMaxInput = 60000;

// The program holds a few strings of its own, so that the 30,714th
// non-empty line is the one the string space cannot take.
constexpr std::uint32_t kMostNonEmptyLines = 30713;

#ifdef SUBJSORT_FUZZ_LARGE
// A recipe: two bytes for the number of lines, a byte of choices, then line
// bodies separated by LF bytes, used in turn.
constexpr std::uint32_t kFewestGeneratedLines = 29000;
constexpr std::uint32_t kGeneratedLineSpread = 4000;   // up to 32,999: past the line feed limit too
constexpr std::size_t kLongestGeneratedBody = 64;
#endif

const char kOldWorkFile[] = "OLD CONTENT OF THE WORK FILE, LONGER THAN MANY OUTPUTS\r\n\x1A";

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "fuzz_program: %s\n", what);
    __builtin_trap();
}

void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

enum class Outcome { Sorted, EmptyFile, TooManyLines, Error, StringsExhausted };

struct Expected {
    Outcome outcome = Outcome::Sorted;
    int error = 0;
    int location = 0;
    std::vector<Bytes> lines;   // the loaded lines, in file order
};

// The lines as the load reads them: a line ends at CR (one LF after it is
// dropped too), before a SUB byte (which is never consumed) or at the end.
Expected Predict(const Bytes& input) {
    Expected expected;
    if (input.empty()) {
        expected.outcome = Outcome::EmptyFile;
        return expected;
    }
    std::uint32_t lineFeeds = 0;
    for (std::uint8_t byte : input) lineFeeds += byte == 10;
    if (lineFeeds > kMaxLines) {
        expected.outcome = Outcome::TooManyLines;
        return expected;
    }
    if (lineFeeds == 0) {
        expected.outcome = Outcome::Error;
        expected.error = 9;
        expected.location = 830;
        return expected;
    }
    std::size_t at = 0;
    std::uint32_t nonEmpty = 0;
    for (std::uint32_t k = 0; k < lineFeeds; ++k) {
        Bytes line;
        bool ended = false;   // by a CR
        std::size_t start = at;
        while (at < input.size() && input[at] != 26 && input[at] != 13) ++at;
        line.assign(input.begin() + static_cast<std::ptrdiff_t>(start), input.begin() + static_cast<std::ptrdiff_t>(at));
        if (at < input.size() && input[at] == 13) {
            ++at;
            if (at < input.size() && input[at] == 10) ++at;
            ended = true;
        }
        if (line.size() > kMaxLine) {
            expected.outcome = Outcome::Error;
            expected.error = 15;
            expected.location = 881;
            return expected;
        }
        if (!ended && line.empty()) {
            expected.outcome = Outcome::Error;
            expected.error = 62;
            expected.location = 881;
            return expected;
        }
        if (!line.empty() && ++nonEmpty > kMostNonEmptyLines) {
            // The string space is full; so it is for the error's own message,
            // and the report is of that second error.
            expected.outcome = Outcome::StringsExhausted;
            expected.error = 14;
            expected.location = 1221;
            return expected;
        }
        expected.lines.push_back(std::move(line));
    }
    return expected;
}

#ifdef SUBJSORT_FUZZ_LARGE
// The file that a generator recipe stands for: the bodies in turn, each
// followed by CR LF (choice bit 0: LF alone on every 97th line; bit 1: no
// line end on the last), as many lines as the count says.
Bytes Generate(const std::uint8_t* data, std::size_t size) {
    std::uint32_t lines = kFewestGeneratedLines + ((std::uint32_t{data[0]} << 8) | data[1]) % kGeneratedLineSpread;
    std::uint8_t choices = data[2];
    std::vector<Bytes> bodies(1);
    for (std::size_t at = 3; at < size; ++at) {
        if (data[at] == 10) bodies.emplace_back();
        else if (bodies.back().size() < kLongestGeneratedBody) bodies.back().push_back(data[at]);
    }
    Bytes file;
    for (std::uint32_t k = 0; k < lines; ++k) {
        const Bytes& body = bodies[k % bodies.size()];
        file.insert(file.end(), body.begin(), body.end());
        if (k + 1 == lines && (choices & 2) != 0) break;
        if ((choices & 1) == 0 || k % 97 != 0) file.push_back(13);
        file.push_back(10);
    }
    return file;
}
#endif

// Descending order needs an exchange exactly when key(a) < key(b): the first
// 32 bytes, unsigned, a key that begins the other being the smaller.
bool KeyLess(const Bytes& a, const Bytes& b) {
    std::size_t lengthA = a.size() < kKeyBytes ? a.size() : kKeyBytes;
    std::size_t lengthB = b.size() < kKeyBytes ? b.size() : kKeyBytes;
    std::size_t shorter = lengthA < lengthB ? lengthA : lengthB;
    for (std::size_t i = 0; i < shorter; ++i)
        if (a[i] != b[i]) return a[i] < b[i];
    return lengthA < lengthB;
}

// A line's key as the reference sort compares it: its first 32 bytes.
struct Key {
    std::uint8_t length;
    std::uint8_t bytes[kKeyBytes];
};

// As KeyLess, on keys. Not instrumented for coverage: the reference's
// comparisons would only slow the fuzzing of large files.
__attribute__((no_sanitize("coverage"))) bool KeyLess(const Key& a, const Key& b) {
    int order = std::memcmp(a.bytes, b.bytes, a.length < b.length ? a.length : b.length);
    return order != 0 ? order < 0 : a.length < b.length;
}

// Shell's sort with halving increments, each pass an insertion by exchanges
// that stops at the first pair in order: the order equal keys end up in.
// It sorts the lines' places, by their keys.
__attribute__((no_sanitize("coverage"))) std::vector<Bytes> ShellSortDescending(const std::vector<Bytes>& lines) {
    std::vector<Key> keys(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        keys[k].length = static_cast<std::uint8_t>(std::min(lines[k].size(), kKeyBytes));
        if (keys[k].length > 0) std::memcpy(keys[k].bytes, lines[k].data(), keys[k].length);
    }
    std::vector<std::uint32_t> order(lines.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(lines.size());
    for (std::ptrdiff_t gap = n / 2; gap > 0; gap /= 2) {
        for (std::ptrdiff_t i = 0; i + gap < n; ++i) {
            for (std::ptrdiff_t j = i; j >= 0 && KeyLess(keys[order[j]], keys[order[j + gap]]); j -= gap)
                std::swap(order[j], order[j + gap]);
        }
    }
    std::vector<Bytes> sorted;
    sorted.reserve(lines.size());
    for (std::uint32_t k : order) sorted.push_back(lines[k]);
    return sorted;
}

// A loaded line never holds a CR (a CR ends it), so the work file splits
// into its lines at each CR, which must be followed by LF.
void CheckWorkFile(const Bytes& work, const std::vector<Bytes>& loaded) {
    std::vector<Bytes> written;
    written.reserve(loaded.size());
    std::size_t start = 0;
    for (std::size_t at = 0; at < work.size(); ++at) {
        if (work[at] != 13) continue;
        Check(at + 1 < work.size() && work[at + 1] == 10, "a line of SUBJ.WRK ends with CR but no LF");
        written.emplace_back(work.begin() + static_cast<std::ptrdiff_t>(start), work.begin() + static_cast<std::ptrdiff_t>(at));
        ++at;
        start = at + 1;
    }
    Check(start == work.size(), "SUBJ.WRK ends without CR LF");

    // The exact place of every line, those with equal keys included; when
    // it differs, which of the properties fails: the loaded lines, permuted,
    // in non-increasing key order.
    if (written == ShellSortDescending(loaded)) return;
    std::vector<Bytes> writtenSet = written, loadedSet = loaded;
    std::sort(writtenSet.begin(), writtenSet.end());
    std::sort(loadedSet.begin(), loadedSet.end());
    Check(writtenSet == loadedSet, "SUBJ.WRK does not hold exactly the loaded lines");
    for (std::size_t k = 1; k < written.size(); ++k)
        Check(!KeyLess(written[k - 1], written[k]), "SUBJ.WRK is not in non-increasing key order");
    Fail("SUBJ.WRK differs from the halving-increment Shell sort's order");
}

void CheckRow(const subjsort::test::TestPlatform& platform, int row, const std::string& text,
              std::uint8_t attribute) {
    for (int column = 1; column <= kColumns; ++column) {
        const subjsort::test::Cell& cell = platform.screen.At(row, column);
        bool inText = column <= static_cast<int>(text.size());
        std::uint8_t character = inText ? static_cast<std::uint8_t>(text[column - 1]) : ' ';
        Check(cell.character == character, "a screen cell holds an unexpected character");
        Check(cell.attribute == (inText ? attribute : kPlain),
              "a screen cell has an unexpected colour");
    }
}

void CheckScreen(const subjsort::test::TestPlatform& platform, const Expected& expected) {
    std::vector<std::pair<std::string, std::uint8_t>> rows(kRows, {std::string(), kPlain});
    rows[0] = {"SORTING SUBJ.TXT TO SUBJ.WRK", kBanner};
    int cursorRow = 2, cursorColumn = 1;
    switch (expected.outcome) {
    case Outcome::Sorted:
        break;
    case Outcome::EmptyFile:
        rows[1] = {"File SUBJ.TXT contains no information!", kBanner};
        cursorRow = 3;
        break;
    case Outcome::TooManyLines:
        rows[1] = {"Sorry, your .MAP file has too many lines for this program to handle.", kBanner};
        cursorRow = 3;
        break;
    case Outcome::StringsExhausted:
        rows[2] = {"Error " + std::to_string(expected.error) + " at pgm-ctr: " + std::to_string(expected.location),
                   kPlain};
        cursorRow = 3;
        cursorColumn = static_cast<int>(rows[2].first.size()) + 1;
        break;
    case Outcome::Error: {
        std::string number = std::to_string(expected.error);
        rows[1] = {"The program caused an Error " + number + " !", kBanner};
        rows[2] = {"Press any key to continue...", kBanner};
        rows[4] = {"Error " + number + " at pgm-ctr: " + std::to_string(expected.location), kPlain};
        cursorRow = 5;
        cursorColumn = static_cast<int>(rows[4].first.size()) + 1;
        break;
    }
    }
    for (int row = 1; row <= kRows; ++row) CheckRow(platform, row, rows[row - 1].first, rows[row - 1].second);
    Check(platform.cursorRow == cursorRow && platform.cursorColumn == cursorColumn,
          "the cursor is not behind the last text written");
    Check(!platform.cursorHidden && platform.displayRestored, "the display was not restored at the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef SUBJSORT_FUZZ_LARGE
    if (size < 3) return -1;
    const Bytes input = Generate(data, size);
#else
    if (size > kMaxInput) return -1;   // not added to the corpus
    const Bytes input(data, data + size);
#endif
    const Bytes oldWork(kOldWorkFile, kOldWorkFile + sizeof kOldWorkFile - 1);

    subjsort::test::TestPlatform platform(kColumns, kRows);
    platform.fs.files["SUBJ.TXT"].bytes = input;
    platform.fs.files["SUBJ.WRK"].bytes = oldWork;
    platform.keystrokes.push_back("x");   // for the error trap's wait

    Check(subjsort::RunProgram(platform) == 0, "the exit status is not 0");

    const Expected expected = Predict(input);
    Check(platform.fs.OpenHandles() == 0, "a file is still open after the end");
    Check(platform.fs.files.size() == 2, "a file other than SUBJ.TXT and SUBJ.WRK exists");
    Check(platform.fs.files.count("SUBJ.TXT") == 1 && platform.fs.files["SUBJ.TXT"].bytes == input,
          "SUBJ.TXT was changed");
    Check(platform.fs.files.count("SUBJ.WRK") == 1, "SUBJ.WRK is gone");
    const Bytes& work = platform.fs.files["SUBJ.WRK"].bytes;
    if (expected.outcome == Outcome::Sorted)
        CheckWorkFile(work, expected.lines);
    else
        Check(work == oldWork, "SUBJ.WRK was touched although no line was written");

    CheckScreen(platform, expected);
    const bool refusal = expected.outcome == Outcome::EmptyFile || expected.outcome == Outcome::TooManyLines;
    Check(platform.tones.size() == (refusal ? 1u : 0u), "a beep sounded where none belongs, or none where one does");
    Check(platform.keysTaken == (expected.outcome == Outcome::Error ? 1 : 0),
          "the key was taken where no error was reported, or not taken where one was");
    Check(platform.standardOutput.empty(), "something was written to standard output");
    return 0;
}
