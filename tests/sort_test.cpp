// sort_test.cpp - key comparison, the array sort's parameter checks and its two ways of sorting.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/test/Machine.h"
#include "services/Host.h"
#include "services/runtime/RunTime.h"
#include "services/strings/SortStringArray.h"
#include "services/strings/StringArray.h"
#include "services/strings/StringSpace.h"
#include "sorter/Locations.h"

namespace subjsort {
namespace {

using test::TestPlatform;

class SortTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHost(platform);
        ResetErrorTrap();
        ASSERT_TRUE(StartStringSpace());
    }

    static StringRef Make(const std::string& text) {
        StringRef reference = MakeString(static_cast<std::uint32_t>(text.size()), location::None);
        if (!text.empty()) std::memcpy(StringBytes(reference), text.data(), text.size());
        return reference;
    }

    static std::string TextOf(StringRef reference) {
        std::uint16_t length = StringLength(reference);
        if (length == 0) return {};
        return std::string(reinterpret_cast<const char*>(StringBytes(reference)), length);
    }

    static void Fill(StringArray& array, const std::vector<std::string>& lines) {
        CreateStringArray(array, 1, static_cast<std::int16_t>(lines.size()), location::None);
        for (std::size_t k = 0; k < lines.size(); ++k)
            AssignFresh(ArrayElement(array, static_cast<std::int32_t>(k) + 1, location::None), Make(lines[k]));
    }

    static std::vector<StringRef> References(const StringArray& array) {
        return std::vector<StringRef>(array.elements, array.elements + array.count);
    }

    static std::vector<std::string> Lines(const StringArray& array) {
        std::vector<std::string> lines;
        for (std::int32_t k = 0; k < array.count; ++k) lines.push_back(TextOf(array.elements[k]));
        return lines;
    }

    // Sorts with every memory request refused, so the exchanges run in place.
    void SortInPlace(StringArray& array, std::int16_t first, std::int16_t count, std::int16_t firstColumn,
                     std::int16_t lastColumn, SortDirection direction) {
        std::uint32_t budget = platform.memoryBudget;
        std::uint32_t refusals = platform.memoryRefusals;
        platform.memoryBudget = platform.memoryInUse;
        SortStringArray(array, first, count, firstColumn, lastColumn, direction, location::None);
        platform.memoryBudget = budget;
        std::int32_t n = count != 0 ? count : array.upper - first + 1;
        if (n >= 2) {
            ASSERT_GT(platform.memoryRefusals, refusals) << "the sort never asked for memory";
        }
    }

    // Sorts with memory to spare, so the keys are ranked; the sort must give
    // back all it took.
    void SortRanking(StringArray& array, std::int16_t first, std::int16_t count, std::int16_t firstColumn,
                     std::int16_t lastColumn, SortDirection direction) {
        std::uint32_t inUse = platform.memoryInUse;
        std::uint32_t refusals = platform.memoryRefusals;
        SortStringArray(array, first, count, firstColumn, lastColumn, direction, location::None);
        ASSERT_EQ(platform.memoryRefusals, refusals);
        ASSERT_EQ(platform.memoryInUse, inUse) << "the sort kept memory";
    }

    TestPlatform platform;
};

std::string Repeat(char c, std::size_t n) { return std::string(n, c); }

// --- CompareKeys --------------------------------------------------------------

TEST_F(SortTest, CompareKeysFollowsColumnsAndByteValues) {
    const std::string a32 = Repeat('A', 32);
    struct Case {
        const char* name;
        std::string left, right;
        std::int16_t first, last;
        int expected;   // sign
    } cases[] = {
        {"first differing byte decides", "abc", "abd", 1, 32, -1},
        {"bytes compare unsigned", "\x80", "z", 1, 32, 1},
        {"small letter above capital", "a", "Z", 1, 32, 1},
        {"capital above digit", "A", "9", 1, 32, 1},
        {"digit above blank", "0", " ", 1, 32, 1},
        {"a NUL byte is a byte like others", std::string("a\0", 2), "a", 1, 32, 1},
        {"beginning of a longer key is smaller", "AB", "ABC", 1, 32, -1},
        {"empty key below any other", "", "\x01", 1, 32, -1},
        {"two empty keys equal", "", "", 1, 32, 0},
        {"no blank padding", "A", "A ", 1, 32, -1},
        {"only the first 32 bytes count", a32 + "x", a32 + "y", 1, 32, 0},
        {"longer and equal in 32 bytes", a32, a32 + "y", 1, 32, 0},
        {"byte 32 still counts", Repeat('A', 31) + "B", a32, 1, 32, 1},
        {"first column 0: whole string", a32 + "x", a32 + "y", 0, 32, -1},
        {"last column 0: whole string", a32 + "x", a32 + "y", 1, 0, -1},
        {"columns 3 to 4 skip two bytes", "xxAB", "yyAB", 3, 4, 0},
        {"columns 3 to 4 end after two", "xxABz", "yyABa", 3, 4, 0},
        {"columns 3 to 4 differing", "xxAC", "yyAB", 3, 4, 1},
        {"string too short for the first column", "x", "yz", 3, 4, 0},
        {"short string against a key", "xy", "xyA", 3, 4, -1},
        {"last column first - 1: empty keys", "b", "a", 2, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringRef left = Make(c.left);
        StringRef right = Make(c.right);
        int forward = CompareKeys(left, right, c.first, c.last);
        int backward = CompareKeys(right, left, c.first, c.last);
        EXPECT_EQ((forward > 0) - (forward < 0), c.expected);
        EXPECT_EQ((backward > 0) - (backward < 0), -c.expected);
        ReleaseString(left);
        ReleaseString(right);
    }
}

// --- Parameter checks -------------------------------------------------------------

struct SortCall {
    StringArray* array;
    std::int16_t first, count, firstColumn, lastColumn;
    std::uint16_t location;
};

void RunSortCall(void* context) {
    auto* call = static_cast<SortCall*>(context);
    SortStringArray(*call->array, call->first, call->count, call->firstColumn, call->lastColumn,
                    SortDirection::Descending, call->location);
}

TEST_F(SortTest, BadParametersRaiseFiveOrNineAtTheCallersLocation) {
    StringArray table;
    Fill(table, {"a", "c", "b", "d"});
    StringArray notCreated;
    constexpr std::uint16_t kWhere = 1234;
    struct Case {
        const char* name;
        StringArray* array;
        std::int16_t first, count, firstColumn, lastColumn;
        int error;
    } cases[] = {
        {"table not created", &notCreated, 1, 0, 1, 32, 5},
        {"negative count", &table, 1, -1, 1, 32, 5},
        {"range past the last element", &table, 2, 4, 1, 32, 5},
        {"negative first column", &table, 1, 0, -1, 32, 5},
        {"negative last column", &table, 1, 0, 1, -1, 5},
        {"last column below first - 1", &table, 1, 0, 5, 3, 5},
        {"last column 0 below first - 1", &table, 1, 0, 5, 0, 5},
        {"first subscript below the lower bound", &table, 0, 0, 1, 32, 9},
        {"first subscript above the upper bound", &table, 5, 0, 1, 32, 9},
    };
    const std::vector<StringRef> before = References(table);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetErrorTrap();
        ArmErrorTrap();
        SortCall call{c.array, c.first, c.count, c.firstColumn, c.lastColumn, kWhere};
        EXPECT_FALSE(platform.RunGuarded(&RunSortCall, &call)) << "no error raised";
        EXPECT_EQ(ErrorNumber(), c.error);
        EXPECT_EQ(ErrorLocation(), kWhere);
        EXPECT_EQ(References(table), before) << "a refused sort moved elements";
    }
    // The edges of what is allowed: the last element alone, the whole range by count.
    for (SortCall call : {SortCall{&table, 4, 0, 1, 32, kWhere}, SortCall{&table, 1, 4, 2, 1, kWhere},
                          SortCall{&table, 4, 1, 0, 0, kWhere}}) {
        ResetErrorTrap();
        ArmErrorTrap();
        EXPECT_TRUE(platform.RunGuarded(&RunSortCall, &call));
        EXPECT_EQ(ErrorNumber(), 0);
    }
    EXPECT_EQ(References(table), before) << "empty keys or a single element must not move anything";
}

// --- The order of the table ------------------------------------------------------------

TEST_F(SortTest, ExactTablesBothWays) {
    const std::string b32 = Repeat('.', 31).insert(0, 1, 'b');
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        SortDirection direction;
        std::vector<std::string> expected;
    } cases[] = {
        {"equal keys change places as the exchanges leave them",
         {"a", b32 + "1", b32 + "2", "c"}, SortDirection::Descending,
         {"c", b32 + "2", b32 + "1", "a"}},
        {"one line", {"x"}, SortDirection::Descending, {"x"}},
        {"two lines in order stay", {"b", "a"}, SortDirection::Descending, {"b", "a"}},
        {"two lines out of order change", {"a", "b"}, SortDirection::Descending, {"b", "a"}},
        {"all keys equal: nothing moves",
         {b32 + "3", b32 + "1", b32 + "2", b32, b32 + "0"}, SortDirection::Descending,
         {b32 + "3", b32 + "1", b32 + "2", b32, b32 + "0"}},
        {"ascending input comes out reversed", {"1", "2", "3", "4", "5", "6", "7"}, SortDirection::Descending,
         {"7", "6", "5", "4", "3", "2", "1"}},
        {"a key that begins a longer one is smaller; empty lines last",
         {"", "A", "ABC", "", "AB"}, SortDirection::Descending, {"ABC", "AB", "A", "", ""}},
        {"byte values: high bytes, small letters, capitals, digits, blanks",
         {" x", "9x", "Ax", "ax", "\xe9x"}, SortDirection::Descending, {"\xe9x", "ax", "Ax", "9x", " x"}},
        {"ascending, equal keys by the same exchanges",
         {"c", b32 + "1", b32 + "2", "a"}, SortDirection::Ascending, {"a", b32 + "2", b32 + "1", "c"}},
    };
    for (const Case& c : cases) {
        for (bool inPlace : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (inPlace ? " (in place)" : " (ranking)"));
            StringArray table;
            Fill(table, c.lines);
            if (inPlace)
                SortInPlace(table, 1, 0, 1, 32, c.direction);
            else
                SortRanking(table, 1, 0, 1, 32, c.direction);
            EXPECT_EQ(Lines(table), c.expected);
        }
    }
}

// Lines drawn from a few shared beginnings, many of them 32 bytes or longer,
// so that keys are often equal, differ only after column 32, or are empty.
std::vector<std::string> RandomLines(std::mt19937& random, int n) {
    const char alphabet[] = {'a', 'b', '\0', '\xff', ' '};
    auto randomText = [&](int length) {
        std::string text;
        for (int k = 0; k < length; ++k) text += alphabet[random() % sizeof alphabet];
        return text;
    };
    const int lengths[] = {0, 1, 2, 5, 30, 31, 32, 32, 33, 34, 40};
    std::vector<std::string> beginnings;
    int pool = 1 + static_cast<int>(random() % 12);
    for (int k = 0; k < pool; ++k) beginnings.push_back(randomText(lengths[random() % std::size(lengths)]));
    std::vector<std::string> lines;
    for (int k = 0; k < n; ++k) {
        std::string line = beginnings[random() % beginnings.size()];
        if (random() % 3 == 0) line += randomText(static_cast<int>(random() % 6));
        lines.push_back(line);
    }
    return lines;
}

// Lines whose keys (columns 1 to 32) are all distinct but share a beginning
// of `shared` bytes: the number k is written in 7 base-5 digits after it.
// Some get a tail past column 32.
std::vector<std::string> DistinctLines(std::mt19937& random, int n, std::size_t shared) {
    const char alphabet[] = {'a', 'b', '\0', '\xff', ' '};
    std::string beginning;
    for (std::size_t k = 0; k < shared; ++k) beginning += alphabet[random() % sizeof alphabet];
    std::vector<std::string> lines;
    for (int k = 0; k < n; ++k) {
        std::string line = beginning;
        for (int digit = 0, rest = k; digit < 7; ++digit, rest /= 5) line += alphabet[rest % 5];
        if (random() % 2 == 0) line += std::string(40, alphabet[random() % sizeof alphabet]);
        lines.push_back(line);
    }
    std::shuffle(lines.begin(), lines.end(), random);
    return lines;
}

// Lines in the worst order for halving increments, each key on `repeats`
// neighbouring ranks: the keys that go last on the even positions (counted
// from 0), those that go first on the odd ones. Every increment but the last
// is even when n is a power of two, so the two halves meet only in the last
// pass, which then moves about n * n / 8 elements, equal keys among them.
std::vector<std::string> HalvingWorstLines(int n, int repeats, SortDirection direction) {
    std::vector<std::string> lines;
    for (int k = 0; k < n; ++k) {
        int rank = (k % 2 == 0) ? k / 2 : n / 2 + k / 2;   // 0 goes last
        if (direction == SortDirection::Ascending) rank = n - 1 - rank;
        char key[16];
        std::snprintf(key, sizeof key, "%06d", rank / repeats);
        lines.push_back(std::string("SUBJECT ") + key);
    }
    return lines;
}

// Two keys only: the even positions (counted from 0) hold the key that goes
// first on their first `evenFirst`, the odd positions on their first
// `oddFirst`, the other key after. With n a power of two every pass but the
// last finds its chains in order, and the last moves the odd positions'
// first keys far, past the even positions' second keys before them, though
// few elements stand right behind one that must follow them.
std::vector<std::string> TwoKeysLines(int n, int evenFirst, int oddFirst, SortDirection direction) {
    const std::string firstKey = direction == SortDirection::Descending ? "SUBJECT B" : "SUBJECT A";
    const std::string secondKey = direction == SortDirection::Descending ? "SUBJECT A" : "SUBJECT B";
    std::vector<std::string> lines;
    for (int k = 0; k < n; ++k) lines.push_back(k / 2 < (k % 2 == 0 ? evenFirst : oddFirst) ? firstKey : secondKey);
    return lines;
}

class SortBothWaysTest : public SortTest {
protected:
    // Sorts the same strings both ways, the ranking way on one table and the
    // exchanges on another, over the range from `first` (count 0: to the
    // end). The tables must agree element for element and be in key order,
    // the elements outside the range must stay, and the strings must be the
    // same as before.
    void ExpectAgree(const std::vector<std::string>& lines, std::int16_t first, std::int16_t count,
                     std::int16_t firstColumn, std::int16_t lastColumn, SortDirection direction) {
        const int n = static_cast<int>(lines.size());
        StringArray ranked, exchanged;
        Fill(ranked, lines);
        // The second table holds the very same strings, so that even lines of
        // identical text are told apart.
        CreateStringArray(exchanged, 1, static_cast<std::int16_t>(n), location::None);
        std::memcpy(exchanged.elements, ranked.elements, sizeof(StringRef) * n);
        const std::vector<StringRef> original = References(ranked);
        SortRanking(ranked, first, count, firstColumn, lastColumn, direction);
        SortInPlace(exchanged, first, count, firstColumn, lastColumn, direction);
        ASSERT_EQ(References(ranked), References(exchanged));
        // Positions low..high (from 0) were sorted; the rest stays.
        const int low = first - 1;
        const int high = low + (count != 0 ? count : n) - 1;
        std::vector<StringRef> sorted = References(ranked);
        for (int k = 0; k < n; ++k) {
            if (k < low || k > high) {
                ASSERT_EQ(sorted[k], original[k]) << "moved outside the range: " << k;
            } else if (k > low) {
                int order = CompareKeys(sorted[k - 1], sorted[k], firstColumn, lastColumn);
                ASSERT_TRUE(direction == SortDirection::Descending ? order >= 0 : order <= 0) << k;
            }
        }
        std::vector<StringRef> kept(sorted), was(original);
        std::sort(kept.begin(), kept.end());
        std::sort(was.begin(), was.end());
        ASSERT_EQ(kept, was) << "not a reordering of the same strings";
        for (StringRef reference : original) ReleaseString(reference);
    }
};

TEST_F(SortBothWaysTest, RankingAndExchangesGiveIdenticalTables) {
    struct Columns {
        std::int16_t first, last;
    } columns[] = {{1, 32}, {0, 0}, {2, 5}, {1, 40}, {3, 2}, {31, 34}};
    // Around the sizes at which the ranking way distributes instead of sorting by insertion.
    const int sizes[] = {1, 2, 3, 4, 5, 8, 9, 17, 31, 47, 48, 49, 64, 127, 128, 129, 133, 257, 1000, 2500};
    // Equal keys from few beginnings, and distinct keys sharing 0 to 25 bytes.
    const std::size_t distinctShared[] = {0, 5, 8, 16, 25};
    std::mt19937 random(20240601);
    for (int round = 0; round < 3; ++round) {
        for (int n : sizes) {
            for (const Columns& key : columns) {
                for (SortDirection direction : {SortDirection::Descending, SortDirection::Ascending}) {
                    for (int kind = 0; kind < 2; ++kind) {
                        const std::size_t shared = distinctShared[random() % std::size(distinctShared)];
                        SCOPED_TRACE("n " + std::to_string(n) + ", columns " + std::to_string(key.first) + ".." +
                                     std::to_string(key.last) + (direction == SortDirection::Descending ? " down" : " up") +
                                     (kind == 0 ? ", equal keys" : ", distinct keys sharing " + std::to_string(shared)));
                        std::vector<std::string> lines =
                            kind == 0 ? RandomLines(random, n) : DistinctLines(random, n, shared);
                        // A range inside the table: the elements around it must stay.
                        std::int16_t first = n > 8 ? 3 : 1;
                        std::int16_t count = n > 8 ? static_cast<std::int16_t>(n - 5) : 0;
                        ExpectAgree(lines, first, count, key.first, key.last, direction);
                        if (HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

// The largest table there can be, mostly of equal keys (a third of the lines
// empty, since string space holds fewer strings than that).
TEST_F(SortBothWaysTest, RankingAndExchangesAgreeOnTheLargestTable) {
    std::mt19937 random(7);
    std::vector<std::string> lines = RandomLines(random, 32767);
    for (std::string& line : lines)
        if (random() % 3 == 0) line.clear();
    for (SortDirection direction : {SortDirection::Descending, SortDirection::Ascending}) {
        SCOPED_TRACE(direction == SortDirection::Descending ? "down" : "up");
        ExpectAgree(lines, 1, 0, 1, 32, direction);
    }
}

// Equal keys in orders that make the exchanges move elements far.
TEST_F(SortBothWaysTest, RankingAndExchangesAgreeOnEqualKeysMovedFar) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        SortDirection direction;
    } cases[] = {
        {"worst order, each key twice", HalvingWorstLines(1024, 2, SortDirection::Descending), SortDirection::Descending},
        {"worst order, each key twice, up", HalvingWorstLines(1024, 2, SortDirection::Ascending), SortDirection::Ascending},
        {"worst order, each key 3 times", HalvingWorstLines(2048, 3, SortDirection::Descending), SortDirection::Descending},
        {"worst order, each key 64 times", HalvingWorstLines(2048, 64, SortDirection::Descending), SortDirection::Descending},
        {"worst order, no power of two", HalvingWorstLines(1000, 2, SortDirection::Descending), SortDirection::Descending},
        {"worst order, each key 5 times, up", HalvingWorstLines(1536, 5, SortDirection::Ascending), SortDirection::Ascending},
        {"two keys meeting late", TwoKeysLines(1024, 200, 290, SortDirection::Descending), SortDirection::Descending},
        {"two keys meeting late, up", TwoKeysLines(2048, 300, 440, SortDirection::Ascending), SortDirection::Ascending},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectAgree(c.lines, 1, 0, 1, 32, c.direction);
        if (HasFatalFailure()) return;
    }
}

// Keys that mostly share a long beginning, the first, middle and last among
// them, with a few that part from it sooner (or are shorter) anywhere else.
TEST_F(SortBothWaysTest, RankingAndExchangesAgreeWhenFewKeysLeaveASharedBeginning) {
    const std::string shared = "SUBJECT LINE ";
    struct Odd {
        int at;
        std::string text;
    };
    struct Case {
        const char* name;
        std::vector<Odd> odd;
    } cases[] = {
        {"none", {}},
        {"one parting at once, early", {{1, "subject line 1"}}},
        {"one parting after 3 bytes, late", {{198, "SUBxxxx"}}},
        {"one parting after 8 bytes", {{57, "SUBJECT BINE 9"}}},
        {"one parting after 10 and one after 12", {{20, "SUBJECT LIxx"}, {150, "SUBJECT LINEx"}}},
        {"a shorter key, then one parting after 2", {{30, "SUBJECT"}, {180, "SU 4"}}},
        {"an empty key", {{77, ""}}},
        {"many parting ever sooner", {{10, "SUBJECT LINEx"}, {20, "SUBJECT LINx"}, {30, "SUBJECT LIx"},
                                      {40, "SUBJECT Lx"}, {50, "SUBJECT x"}, {60, "SUBJECTx"},
                                      {70, "SUBJECx"}, {80, "SUBJEx"}, {90, "SUBJx"}, {110, "SUBx"}}},
    };
    std::mt19937 random(3);
    for (const Case& c : cases) {
        for (SortDirection direction : {SortDirection::Descending, SortDirection::Ascending}) {
            SCOPED_TRACE(std::string(c.name) + (direction == SortDirection::Descending ? ", down" : ", up"));
            std::vector<std::string> lines;
            for (int k = 0; k < 200; ++k) lines.push_back(shared + std::to_string(random() % 50));
            for (const Odd& odd : c.odd) lines[odd.at] = odd.text;
            ExpectAgree(lines, 1, 0, 1, 32, direction);
            if (HasFatalFailure()) return;
        }
    }
}

// Whatever free memory there is, the sort gives the same table and keeps
// none: with none to spare the exchanges run, with some the ranking starts
// and may find that it must leave the work to them, with plenty it is done
// by ranking.
TEST_F(SortTest, AnyFreeMemoryGivesTheSameTable) {
    std::mt19937 random(11);
    // Two halves, each of keys that agree in their first 8 bytes, often in
    // more, some equal.
    std::vector<std::string> lines = HalvingWorstLines(600, 3, SortDirection::Descending);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k % 2 == 1) lines[k][0] = 's';
        lines[k] += std::string(random() % 3, 'x');
    }
    std::shuffle(lines.begin(), lines.end(), random);
    // Lines of equal text are told apart by where they stood.
    auto order = [](const std::vector<StringRef>& before, const StringArray& sorted) {
        std::vector<std::size_t> places;
        for (std::int32_t k = 0; k < sorted.count; ++k)
            places.push_back(static_cast<std::size_t>(std::find(before.begin(), before.end(), sorted.elements[k]) - before.begin()));
        return places;
    };
    StringArray exact;
    Fill(exact, lines);
    const std::vector<StringRef> exactBefore = References(exact);
    SortInPlace(exact, 1, 0, 1, 32, SortDirection::Descending);
    const std::vector<std::size_t> expected = order(exactBefore, exact);

    const auto n = static_cast<std::uint32_t>(lines.size());
    bool refused = false, granted = false;
    for (std::uint32_t spare = 0; spare <= 128u * n; spare += 2u * n) {
        SCOPED_TRACE("spare bytes " + std::to_string(spare));
        StringArray table;
        Fill(table, lines);
        const std::vector<StringRef> before = References(table);
        const std::uint32_t budget = platform.memoryBudget;
        const std::uint32_t refusals = platform.memoryRefusals;
        const std::uint32_t inUse = platform.memoryInUse;
        platform.memoryBudget = inUse + spare;
        SortStringArray(table, 1, 0, 1, 32, SortDirection::Descending, location::None);
        platform.memoryBudget = budget;
        EXPECT_EQ(platform.memoryInUse, inUse) << "the sort kept memory";
        EXPECT_EQ(order(before, table), expected);
        (platform.memoryRefusals != refusals ? refused : granted) = true;
        for (std::int32_t k = 0; k < table.count; ++k) ReleaseString(table.elements[k]);
    }
    EXPECT_TRUE(refused && granted) << "the budgets never spanned both refusal and plenty";
}

}  // namespace
}  // namespace subjsort
