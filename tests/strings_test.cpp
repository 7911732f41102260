// strings_test.cpp - the string space, assignment, string operations and string arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/test/Machine.h"
#include "services/Host.h"
#include "services/runtime/RunTime.h"
#include "services/strings/StringArray.h"
#include "services/strings/StringOps.h"
#include "services/strings/StringSpace.h"
#include "services/strings/fast/CountByteBelow32.h"
#include "sorter/Locations.h"

namespace subjsort {
namespace {

using test::TestPlatform;

// Runs the string space and the operations built on it against a test host whose memory use can be
// read and limited, so that placement, give-back and error numbers are checked exactly. The
// fixture installs the host before it starts the string space, and the helpers then make strings
// and read them back by reference. Tests compare addresses from StringBytes, counts from
// ExamineStringSpace and the host's own memory counters. A statement expected to fail goes through
// ErrorOf, after which ErrorLocation tells which call raised the error. Many expected places
// follow from one sum: a block is the string's length plus 6 bytes, 8 at least, within the 32,756
// bytes a segment offers.
constexpr std::uint16_t kHere = location::ReadLine;   // any location value will do

class StringSpaceTest : public ::testing::Test {
protected:
    // The host has to be in place first, since starting the string space already takes a segment
    // and a table from it. Later tests rely on that state: one segment, one table, no live string.
    void SetUp() override {
        SetHost(platform);
        ResetErrorTrap();
        ASSERT_TRUE(StartStringSpace());
    }

    // Runs `body` as the program would run a statement: an error leaves it
    // for the trap. Returns the error number, 0 when it ran to its end.
    template <typename Body>
    int ErrorOf(Body body) {
        // Clears what an earlier guarded call left behind, so that the number and location read
        // afterwards belong to this body.
        ResetErrorTrap();
        ArmErrorTrap();
        // The lambda captures nothing and gets the body through the context pointer. The body is a
        // parameter of this function and so outlives the guarded run.
        auto thunk = [](void* context) { (*static_cast<Body*>(context))(); };
        return platform.RunGuarded(thunk, &body) ? 0 : ErrorNumber();
    }

    // From here on free memory holds only `extra` bytes more.
    void LeaveFreeMemory(std::uint32_t extra) { platform.memoryBudget = platform.memoryInUse + extra; }

    // A new fixture object is built for each test, so a budget set by LeaveFreeMemory and the
    // refusals counted here do not carry over into the next one.
    TestPlatform platform;
};

// Builds a string the way the program does, by asking for room and then filling it. The caller
// owns the result and must release it or hand it over.
StringRef Make(const std::string& bytes) {
    StringRef made = MakeString(static_cast<std::uint32_t>(bytes.size()), kHere);
    // The empty string has reference 0 and no bytes, so StringBytes gives null, which memcpy must
    // not be handed even for a length of zero.
    if (!bytes.empty()) std::memcpy(StringBytes(made), bytes.data(), bytes.size());
    return made;
}

StringRef MakeFilled(std::uint32_t length, char fill = 'x') { return Make(std::string(length, fill)); }

// Takes the length from the string space and not from a terminator, so zero bytes inside a string
// survive. A reference that holds no string reads as empty too; tests that must tell the two apart
// look at the reference or at Live().
std::string Text(StringRef reference) {
    const std::uint8_t* bytes = StringBytes(reference);
    return bytes == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(bytes), StringLength(reference));
}

// The three counts are examined afresh on each call, so a value to compare with has to be read
// before the step under test.
std::uint32_t Live() { return ExamineStringSpace().liveStrings; }
std::uint32_t Segments() { return ExamineStringSpace().segments; }
std::uint32_t Tables() { return ExamineStringSpace().tables; }

// ---- Limits ---------------------------------------------------------------------

TEST_F(StringSpaceTest, LengthLimitIs32750Bytes) {
    // 32,750 is the last length accepted and 32,751 the first refused. 70,000 would become 4,464
    // if it were narrowed to 16 bits and would then pass, so the limit has to be checked on the
    // full 32-bit value.
    struct Case {
        std::uint32_t length;
        int error;
    } cases[] = {{0, 0}, {1, 0}, {32749, 0}, {32750, 0}, {32751, 15}, {65535, 15}, {70000, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::uint32_t liveBefore = Live();
        // A start value that is neither 0 nor a reference from this space shows that the reference
        // checked below really came from MakeString.
        StringRef made = 0xDEAD;
        EXPECT_EQ(ErrorOf([&] { made = MakeString(c.length, kHere); }), c.error);
        if (c.error != 0) {
            EXPECT_EQ(ErrorLocation(), kHere);
            // A refused length must not leave a reference in use.
            EXPECT_EQ(Live(), liveBefore);
            continue;
        }
        EXPECT_EQ(StringLength(made), c.length);
        // Reference 0 stands for the empty string and for nothing else: length 0 gives 0, and a
        // length of 1 or more must give another value.
        EXPECT_EQ(made == 0, c.length == 0);
        if (c.length > 0) std::memset(StringBytes(made), 'z', c.length);   // every byte is writable
        EXPECT_TRUE(StringSpaceIsSound());
        ReleaseString(made);
    }
}

TEST_F(StringSpaceTest, LongestStringFillsAWholeSegment) {
    // 32,750 + 6 = 32,756 bytes, the whole room of a segment. Not even the 8-byte block of a
    // one-byte string fits beside it, so the next string takes a second segment.
    StringRef longest = MakeFilled(32750);
    EXPECT_EQ(Segments(), 1u);
    StringRef next = MakeFilled(1);
    EXPECT_EQ(Segments(), 2u);
    EXPECT_EQ(Text(longest), std::string(32750, 'x'));
    EXPECT_EQ(Text(next), "x");
    EXPECT_TRUE(StringSpaceIsSound());
}

TEST_F(StringSpaceTest, TwoStringsShareASegmentOnlyWhenBothBlocksFit) {
    // A segment offers 32,756 bytes; a block is the length plus 6.
    struct Case {
        // The cases lie on both sides of the limit. Two strings of 16,372 bytes need 2 * 16,378 =
        // 32,756 and share a segment, while one byte more on either side makes 32,757 and needs
        // two. 30,006 + 2,750 is again 32,756 exactly, and blocks of odd size are not rounded up.
        std::uint32_t first, second, segments;
    } cases[] = {{16384, 16384, 2}, {16372, 16372, 1}, {16372, 16373, 2}, {16373, 16372, 2}, {30000, 2744, 1}, {30000, 2745, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " + " << c.second);
        StringRef a = MakeFilled(c.first, 'a');
        StringRef b = MakeFilled(c.second, 'b');
        EXPECT_EQ(Segments(), c.segments);
        EXPECT_EQ(Text(a), std::string(c.first, 'a'));
        EXPECT_EQ(Text(b), std::string(c.second, 'b'));
        EXPECT_TRUE(StringSpaceIsSound());
        // Both strings must be gone before the request below. It asks for more than the host can
        // give, so its useful effect is the give-back tried before it fails, and a segment that
        // still holds a string would stay.
        ReleaseString(a);
        ReleaseString(b);
        // Give the spare segment back so that each case starts alike.
        EXPECT_EQ(TakeFreeMemory(0xFFFFFFFFu), nullptr);
        EXPECT_EQ(Segments(), 1u);
    }
}

TEST_F(StringSpaceTest, EmptyStringsTakeNoReferenceAndNoRoom) {
    std::uint32_t memoryBefore = platform.memoryInUse;
    StringRef empties[1000];
    // 100 rounds of 1,000 make 100,000 empty strings, more than three times the 30,719 references
    // there are. If an empty string took one, this loop would raise error 14.
    for (int round = 0; round < 100; ++round) {
        for (StringRef& empty : empties) empty = MakeString(0, kHere);
    }
    for (StringRef empty : empties) EXPECT_EQ(empty, 0);
    // 7 names no live string here. AssignCopy must overwrite it with 0, and the release of the old
    // value must do no harm.
    StringRef copy = 7;
    AssignCopy(copy, 0, kHere);
    EXPECT_EQ(copy, 0);
    EXPECT_EQ(Concatenate(0, 0, kHere), 0);
    EXPECT_EQ(StringLength(0), 0);
    EXPECT_EQ(StringBytes(0), nullptr);
    ReleaseString(0);
    EXPECT_EQ(Live(), 0u);
    // The one table is the one taken at the start, so neither a table nor a segment was added for
    // the empty strings.
    EXPECT_EQ(Tables(), 1u);
    EXPECT_EQ(platform.memoryInUse, memoryBefore);
    EXPECT_TRUE(StringSpaceIsSound());
}

TEST_F(StringSpaceTest, The30720thLiveStringRaises14) {
    std::vector<StringRef> made;
    std::set<StringRef> distinct;
    // 15 tables of 2,048 entries make 30,720, and entry 0 is kept for the empty string, which
    // leaves references 1 to 30,719. The first table thus gives out 2,047 references and the later
    // ones 2,048.
    for (int i = 0; i < 30719; ++i) {
        made.push_back(MakeString(1, kHere));
        *StringBytes(made.back()) = static_cast<std::uint8_t>(i);
        // The set proves that no reference was handed out twice while its string was live, and its
        // two ends prove the range.
        distinct.insert(made.back());
    }
    EXPECT_EQ(distinct.size(), 30719u);
    EXPECT_EQ(*distinct.begin(), 1);
    EXPECT_EQ(*distinct.rbegin(), kLastReference);
    EXPECT_EQ(Tables(), 15u);
    std::uint32_t memoryBefore = platform.memoryInUse;

    // Another location than kHere is passed, so that ErrorLocation can be told apart from the one
    // used while filling the tables.
    EXPECT_EQ(ErrorOf([] { MakeString(1, location::CopyFile); }), 14);
    EXPECT_EQ(ErrorLocation(), location::CopyFile);
    EXPECT_EQ(Live(), 30719u);
    EXPECT_EQ(platform.memoryInUse, memoryBefore);   // no sixteenth table was sought
    EXPECT_EQ(MakeString(0, kHere), 0);              // empty strings still can be had

    // A released reference is the one handed out next.
    ReleaseString(made[12345]);
    // What is reused is the reference, not the place: three bytes need a block of 9, and the
    // released block has 8 with neighbours in use, so the bytes go elsewhere.
    StringRef again = MakeString(3, kHere);
    EXPECT_EQ(again, made[12345]);
    // A sample of the other strings must still hold the low byte of its index, so neither the
    // failed call nor the reuse wrote over them.
    for (int i = 0; i < 30719; i += 1000) {
        if (i != 12345) {
            EXPECT_EQ(*StringBytes(made[i]), static_cast<std::uint8_t>(i));
        }
    }
    EXPECT_TRUE(StringSpaceIsSound());
}

TEST_F(StringSpaceTest, GivenBackReferencesAreTakenAgainFromTheLowestTable) {
    // Three tables: the first two full, the third holding ten strings.
    std::vector<StringRef> made;
    // References count up from 1 without a gap here, so made[i] holds reference i + 1. The second
    // table starts with reference 2,048 at made[2047], the third with 4,096 at made[4095].
    for (int i = 0; i < 2047 + 2048 + 10; ++i) made.push_back(MakeString(1, kHere));
    ASSERT_EQ(Tables(), 3u);
    // As references these are 4,100 in the third table, 101 in the first and 2,055 in the second;
    // the one below is 2,001, also in the first.
    const StringRef inThird = made[2047 + 2048 + 4], inFirst = made[100], inSecond = made[2047 + 7];
    const StringRef alsoInFirst = made[2000];
    // Two references go back to the first table, 101 before 2,001, so the list of that table has
    // to return 2,001 first.
    for (StringRef reference : {inThird, inSecond, inFirst, alsoInFirst}) ReleaseString(reference);
    EXPECT_TRUE(StringSpaceIsSound());
    // Each table's free list hands back the last one given back first; the
    // never used rest of the third table comes after them all.
    const StringRef expected[] = {alsoInFirst, inFirst, inSecond, inThird, static_cast<StringRef>(2 * 2048 + 10)};
    // The references come back as 2,001, 101, 2,055 and 4,100. Then 4,106 follows, because the
    // third table had handed out 4,096 to 4,105 before. No fourth table is needed.
    for (StringRef wanted : expected) {
        EXPECT_EQ(MakeString(1, kHere), wanted);
        EXPECT_TRUE(StringSpaceIsSound());
    }
    EXPECT_EQ(Tables(), 3u);
}

TEST_F(StringSpaceTest, LookupsOfReferencesHoldingNoStringGiveNothing) {
    // Most entries of the second table are never handed out. (Under the
    // address sanitizer fresh memory holds other bytes than zeros.)
    std::vector<StringRef> made;
    // 2,050 strings use references 1 to 2,050, of which the second table holds three: 2,048, 2,049
    // and 2,050. The lengths run from 1 to 50, so a lookup that reaches the wrong entry is likely
    // to show.
    for (int i = 0; i < 2047 + 3; ++i) made.push_back(MakeFilled(1 + i % 50));
    ASSERT_EQ(Tables(), 2u);
    ReleaseString(made[10]);
    ReleaseString(made[2047 + 1]);
    // The cases cover the ways a reference can name nothing: released, not yet handed out, in a
    // table that does not exist, or outside the range. 2,051 is the first entry of the second
    // table not handed out, 4,096 the first of a third table.
    struct Case {
        const char* what;
        StringRef reference;
    } cases[] = {
        {"the empty string", 0},
        {"given back, first table", made[10]},
        {"given back, second table", made[2047 + 1]},
        {"never handed out, second table", 2048 + 3},
        {"never handed out, end of the second table", 2 * 2048 - 1},
        {"a table not taken", 2 * 2048},
        {"the last reference", kLastReference},
        {"beyond the last reference", kLastReference + 1},
        {"the largest value", 0xFFFF},
    };
    std::uint32_t live = Live();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StringLength(c.reference), 0);
        EXPECT_EQ(StringBytes(c.reference), nullptr);
        // Even one byte is refused, since there is no block to grow.
        EXPECT_FALSE(ExtendString(c.reference, 1));
        ReleaseString(c.reference);   // ignored
        // A repeated release must not lower the count. Were it taken seriously, the same entry
        // would go back twice and could later serve two strings.
        EXPECT_EQ(Live(), live);
    }
    // The strings next to the released ones keep their lengths: made[11] has 1 + 11 = 12 bytes,
    // and made[2049] has 1 + 49 = 50.
    EXPECT_EQ(StringLength(made[11]), 1 + 11 % 50);
    EXPECT_EQ(StringLength(made[2047 + 2]), 1 + (2047 + 2) % 50);
    EXPECT_TRUE(StringSpaceIsSound());
}

// ---- Free memory ----------------------------------------------------------------

TEST_F(StringSpaceTest, StartFailsWithoutRoomForTheFirstSegment) {
    // The start has to fail cleanly with false rather than raise an error, since it runs here
    // without a trap. 32,768 bytes exceed the 32,756 a segment offers to strings and still do not
    // cover what the start takes.
    for (std::uint32_t budget : {0u, 1024u, 32768u}) {
        TestPlatform small;
        small.memoryBudget = budget;
        SetHost(small);
        EXPECT_FALSE(StartStringSpace()) << budget;
    }
    // The small hosts are gone once the loop ends, so the host pointer has to return to the
    // fixture's own platform.
    SetHost(platform);
}

TEST_F(StringSpaceTest, NoSegmentAfterGiveBackAndOneRetryRaises7) {
    // The first segment now has 32,756 - 20,006 = 12,750 bytes left. The budget is frozen after
    // this, so later strings must live on that room.
    StringRef kept = MakeFilled(20000, 'k');
    LeaveFreeMemory(0);
    std::uint32_t refusals = platform.memoryRefusals;
    StringRef fits = MakeFilled(12000, 'f');   // the rest of the first segment
    EXPECT_EQ(platform.memoryRefusals, refusals);

    // The 12,006-byte block below the budget left 744 bytes free, and 1,000 + 6 do not fit. A new
    // segment is needed, and there is no wholly free one to give back.
    EXPECT_EQ(ErrorOf([] { MakeString(1000, location::ReadFullBlock); }), 7);
    EXPECT_EQ(ErrorLocation(), location::ReadFullBlock);
    EXPECT_EQ(platform.memoryRefusals, refusals + 2);   // the request and its one retry
    EXPECT_EQ(Live(), 2u);                             // the reference went back
    EXPECT_EQ(Text(kept), std::string(20000, 'k'));
    EXPECT_EQ(Text(fits), std::string(12000, 'f'));
    EXPECT_TRUE(StringSpaceIsSound());
    // 100 + 6 bytes fit into the 744 left, without asking the host.
    EXPECT_NE(MakeString(100, kHere), 0);   // the first segment's last room is still there
}

TEST_F(StringSpaceTest, NoTableAfterGiveBackRaises7) {
    LeaveFreeMemory(0);
    // 2,047 blocks of 8 bytes take 16,376, so the first segment still has plenty of room. What
    // runs out is the first table, and the next string fails for want of a second one.
    for (int i = 0; i < 2047; ++i) MakeString(1, kHere);
    EXPECT_EQ(Tables(), 1u);
    EXPECT_EQ(ErrorOf([] { MakeString(1, location::CopyDot); }), 7);
    EXPECT_EQ(ErrorLocation(), location::CopyDot);
    // The failed call took nothing: neither the strings nor the tables changed in number.
    EXPECT_EQ(Live(), 2047u);
    EXPECT_TRUE(StringSpaceIsSound());
}

TEST_F(StringSpaceTest, WhollyFreeSegmentsButTheFirstGoBack) {
    // Two blocks of 20,006 bytes do not fit into 32,756, so each of the four strings gets its own
    // segment.
    StringRef inFirst = MakeFilled(20000);
    StringRef inSecond = MakeFilled(20000);
    StringRef inThird = MakeFilled(20000);
    StringRef inFourth = MakeFilled(20000);
    ASSERT_EQ(Segments(), 4u);
    std::uint8_t* first = StringBytes(inFirst);
    std::uint8_t* second = StringBytes(inSecond);
    std::uint8_t* fourth = StringBytes(inFourth);
    // The first and the third segment become wholly free. Both could be spared, but the give-back
    // must take just the third.
    ReleaseString(inFirst);
    ReleaseString(inThird);
    std::uint32_t memoryBefore = platform.memoryInUse;
    EXPECT_EQ(TakeFreeMemory(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(Segments(), 3u);   // the first stays though it is wholly free
    EXPECT_EQ(platform.memoryInUse, memoryBefore - kSegmentBytes);
    EXPECT_TRUE(StringSpaceIsSound());

    // The order is kept: first, second, fourth, and a new one last.
    EXPECT_EQ(StringBytes(MakeFilled(20000)), first);
    // A block of 12,006 bytes fits behind the first one and leaves 744, so each further string of
    // this length has to move on to the next segment. The places found thus show the search order.
    EXPECT_EQ(StringBytes(MakeFilled(12000)), first + 20006);
    EXPECT_EQ(StringBytes(MakeFilled(12000)), second + 20006);
    EXPECT_EQ(StringBytes(MakeFilled(12000)), fourth + 20006);
    EXPECT_EQ(Segments(), 3u);
    // The three segments have 744 bytes left each, so this string needs a new one, which brings
    // the count back to four.
    MakeFilled(12000);
    EXPECT_EQ(Segments(), 4u);
    EXPECT_TRUE(StringSpaceIsSound());
}

TEST_F(StringSpaceTest, OnlyEmptyTablesAtTheEndOfTheChainGoBack) {
    std::vector<StringRef> second, third;
    // The strings are counted out by table: 2,047 fill the first, 2,048 the second, and one opens
    // the third.
    for (int i = 0; i < 2047; ++i) MakeString(1, kHere);
    for (int i = 0; i < 2048; ++i) second.push_back(MakeString(1, kHere));
    third.push_back(MakeString(1, kHere));
    ASSERT_EQ(Tables(), 3u);
    // The second table is now empty, but the third still holds one live string behind it in the
    // chain.
    for (StringRef reference : second) ReleaseString(reference);

    EXPECT_EQ(TakeFreeMemory(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(Tables(), 3u);   // the empty second table is not at the end
    ReleaseString(third[0]);
    std::uint32_t memoryBefore = platform.memoryInUse;
    // The first segment holds 4,094 blocks of 8 bytes, or 32,752. The other 2 of the 4,096 strings
    // went to a second segment, one of them being third[0], so that segment is free only after its
    // release.
    ASSERT_EQ(Segments(), 2u);   // the last few strings went to a second segment
    EXPECT_EQ(TakeFreeMemory(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(Tables(), 1u);
    EXPECT_EQ(Segments(), 1u);
    // Releasing the last string in the third table lets both empty tables go, and the second
    // segment with them.
    EXPECT_EQ(platform.memoryInUse, memoryBefore - 2 * kReferenceTableBytes - kSegmentBytes);
    EXPECT_TRUE(StringSpaceIsSound());
}

TEST_F(StringSpaceTest, RequestSucceedsAfterTheGiveBack) {
    for (int i = 0; i < 2047; ++i) MakeString(1, kHere);   // the first table is full
    // This string takes reference 2,048, the first of the second table, but its bytes still lie in
    // the first segment.
    StringRef inSecondTable = MakeString(1, kHere);
    // 2,048 blocks of 8 bytes leave 16,372 free in the first segment, too few for 20,006, so this
    // one opens the second.
    StringRef inSecondSegment = MakeFilled(20000);
    ASSERT_EQ(Tables(), 2u);
    ASSERT_EQ(Segments(), 2u);
    ReleaseString(inSecondTable);
    ReleaseString(inSecondSegment);
    // Room for the array only once the second segment and table are back.
    LeaveFreeMemory(0);
    std::uint32_t refusals = platform.memoryRefusals;
    StringArray array;
    // 16,384 elements of two bytes make 32,768 bytes. With the budget frozen the first request is
    // refused; the give-back then frees the second segment and table, and the retry succeeds.
    EXPECT_EQ(ErrorOf([&] { CreateStringArray(array, 1, 16384, location::CreateLineTable); }), 0);
    EXPECT_TRUE(array.created);
    // One refusal and not two: the retry went through.
    EXPECT_EQ(platform.memoryRefusals, refusals + 1);
    EXPECT_EQ(Segments(), 1u);
    EXPECT_EQ(Tables(), 1u);
    EXPECT_EQ(Live(), 2047u);
    EXPECT_TRUE(StringSpaceIsSound());
}

// ---- Placement --------------------------------------------------------------------

// Four strings of 100-byte blocks side by side at the start of the first
// segment, the rest of it one free block behind them.
class BlockRowTest : public StringSpaceTest {
protected:
    // Tests in this class also call this inside their loops, to start the string space again and
    // get the same row back for the next case.
    void SetUp() override {
        StringSpaceTest::SetUp();
        // 94 + 6 = 100 bytes a block. The addresses kept next are those of the strings' bytes,
        // which lie at the same distance from the start of their block, so they can be compared
        // like block addresses.
        for (StringRef& reference : row) reference = MakeFilled(94);
        for (int i = 0; i < 4; ++i) at[i] = StringBytes(row[i]);
        // The tests below compute places from this spacing, so they make no sense unless it holds.
        for (int i = 1; i < 4; ++i) ASSERT_EQ(at[i], at[0] + 100 * i);
    }
    StringRef row[4];
    std::uint8_t* at[4];
    // What the four blocks leave of the segment, 32,356 bytes, in one free block behind row[3].
    static constexpr std::uint32_t kTail = 32756 - 400;
};

TEST_F(BlockRowTest, ReleaseMergesWithBothNeighbours) {
    // The last index in each list is the release under test, and the ones before it prepare its
    // free neighbours. In {0, 2, 1}, places 0 and 2 are free but apart until the release of 1
    // joins them into 300 bytes at place 0.
    struct Case {
        const char* name;
        std::vector<int> released;
        int mergedAt;              // the row place where the merged block starts
        std::uint32_t mergedSize;  // block bytes
    } cases[] = {
        {"alone", {1}, 1, 100},
        {"with the block before", {0, 1}, 0, 200},
        {"with the block after", {2, 1}, 1, 200},
        {"with both", {0, 2, 1}, 0, 300},
        {"with the free tail", {3}, 3, 100 + kTail},
        {"with both and the tail", {1, 3, 2}, 1, 300 + kTail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();   // a fresh string space for each case
        for (int index : c.released) ReleaseString(row[index]);
        EXPECT_TRUE(StringSpaceIsSound());
        // One byte more than the merged block does not fit there...
        StringRef larger = MakeFilled(c.mergedSize - 6 + 1);
        // For a lone block of 100 bytes this asks for 95, a block of 101, which has to go
        // elsewhere. It shows that the merge did not take in too much.
        EXPECT_NE(StringBytes(larger), at[c.mergedAt]);
        ReleaseString(larger);
        // ...the merged size does, in one piece.
        StringRef exact = MakeFilled(c.mergedSize - 6);
        // With 94 bytes the block is filled exactly. Had the merge left two pieces, a string of
        // the merged size could not start here.
        EXPECT_EQ(StringBytes(exact), at[c.mergedAt]);
        EXPECT_TRUE(StringSpaceIsSound());
    }
}

TEST_F(BlockRowTest, FirstFreeBlockThatFitsIsSplitWhenTenBytesOrMoreAreLeft) {
    ReleaseString(row[1]);   // a free block of 100 bytes at place 1
    // The hole has 100 bytes. Length 86 takes 92 and leaves 8, enough for the smallest block, but
    // the hole is still not split; 85 leaves 9, with the same result. 84 takes 90, and the 10
    // bytes left become a free block. 95 needs 101 and does not fit.
    struct Case {
        std::uint32_t length;
        bool split;   // a 1-byte string (8-byte block) then fits behind it
    } cases[] = {{94, false}, {86, false}, {85, false}, {84, true}, {1, true}, {95, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        StringRef taken = MakeFilled(c.length);
        // A one-byte string needs 7 bytes by the sum but gets the minimum of 8, so its rest starts
        // at 8.
        std::uint32_t size = std::max<std::uint32_t>(c.length + 6, 8);
        if (c.length + 6 > 100) {
            EXPECT_NE(StringBytes(taken), at[1]);   // too large for the hole
            ReleaseString(taken);
            continue;
        }
        EXPECT_EQ(StringBytes(taken), at[1]);
        StringRef behind = MakeFilled(1);
        // When the hole was not split, its spare bytes belong to the taken block, and the one-byte
        // string lands outside the hole.
        EXPECT_EQ(StringBytes(behind) == at[1] + size, c.split);
        EXPECT_TRUE(StringSpaceIsSound());
        ReleaseString(behind);
        // Releasing both restores the hole to 100 bytes for the next case, which works only if an
        // unsplit block gives back its spare bytes too.
        ReleaseString(taken);
        EXPECT_TRUE(StringSpaceIsSound());
    }
}

TEST_F(BlockRowTest, FreeBlocksAreSearchedInAddressOrder) {
    // The same two holes are made in both release orders, and the places found must not differ.
    for (const std::vector<int>& order : {std::vector<int>{0, 2}, std::vector<int>{2, 0}}) {
        SCOPED_TRACE(order[0]);
        SetUp();
        for (int index : order) ReleaseString(row[index]);
        // 50 + 6 = 56 bytes go into the hole at place 0 and leave 44. The next 56 do not fit there
        // and go to place 2, and then 38 + 6 = 44 fill the rest of place 0 exactly.
        EXPECT_EQ(StringBytes(MakeFilled(50)), at[0]);
        EXPECT_EQ(StringBytes(MakeFilled(50)), at[2]);   // 44 bytes left at place 0
        EXPECT_EQ(StringBytes(MakeFilled(38)), at[0] + 56);
        EXPECT_TRUE(StringSpaceIsSound());
    }
}

TEST_F(StringSpaceTest, SegmentsAreSearchedInTheOrderAdded) {
    StringRef holeInFirst = MakeFilled(994);             // block 1,000
    // 31,750 + 6 = 31,756 bytes, together with the 1,000 before it exactly a whole segment. The
    // next string therefore starts the second one.
    MakeFilled(32756 - 1000 - 6);                        // fills the first segment
    StringRef holeInSecond = MakeFilled(1994);           // block 2,000, second segment
    MakeFilled(32756 - 2000 - 6);
    ASSERT_EQ(Segments(), 2u);
    std::uint8_t* first = StringBytes(holeInFirst);
    std::uint8_t* second = StringBytes(holeInSecond);
    ReleaseString(holeInSecond);
    ReleaseString(holeInFirst);
    // 506 of the 1,000 bytes are taken and 494 stay free. The 1,506 needed next do not fit there
    // and go to the second segment, which also keeps 494. Of the two 406-byte blocks that follow,
    // the first fits the first segment and leaves 88, so the second has to go on.
    EXPECT_EQ(StringBytes(MakeFilled(500)), first);
    EXPECT_EQ(StringBytes(MakeFilled(1500)), second);
    EXPECT_EQ(StringBytes(MakeFilled(400)), first + 506);
    EXPECT_EQ(StringBytes(MakeFilled(400)), second + 1506);
    EXPECT_EQ(Segments(), 2u);
    EXPECT_TRUE(StringSpaceIsSound());
}

TEST_F(StringSpaceTest, ASegmentIsPassedOverOnceFullAndSoughtAgainOnceARelease) {
    // The first segment: 20,000 and 12,000 bytes leave 744 free at its end.
    StringRef big = MakeFilled(20000);
    StringRef middle = MakeFilled(12000);
    std::uint8_t* first = StringBytes(big);
    ASSERT_EQ(StringBytes(middle), first + 20006);
    // The steps follow one running account of the first segment: 744 bytes free, 38 after the
    // 706-byte block, then 12,006 more from the release. 11,006 of those leave 1,000, which 994 +
    // 6 fill, and the last 46 do not fit into 38.
    struct Step {
        const char* what;
        std::uint32_t length;
        std::ptrdiff_t inFirst;   // place behind the first string's bytes; -1: in the second segment
    } steps[] = {
        {"too large for the 744 bytes left", 1000, -1},
        {"fits the 744 bytes left", 700, 20006 + 12006},
        {"too large for the 38 bytes left", 1000, -1},
        {"the middle string is released", 0, 0},
        {"fits where the middle string was", 11000, 20006},
        {"fits the rest of that place exactly", 994, 20006 + 11006},
        {"nothing left there", 40, -1},
    };
    // The address of the second segment is not known until its first string is made. After that
    // its strings lie one behind another, as nothing in it is released.
    std::uint8_t* second = nullptr;
    std::uint32_t secondUsed = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Length 0 marks the step that releases the middle string instead of making one. That
        // release has to bring the first segment back into the search although larger strings had
        // passed it over.
        if (step.length == 0) {
            ReleaseString(middle);
            EXPECT_TRUE(StringSpaceIsSound());
            continue;
        }
        std::uint8_t* at = StringBytes(MakeFilled(step.length));
        if (step.inFirst >= 0) {
            EXPECT_EQ(at, first + step.inFirst);
        } else {
            if (second == nullptr) second = at;   // the second segment's first block
            EXPECT_EQ(at, second + secondUsed);
            secondUsed += step.length + 6;
        }
        EXPECT_EQ(Segments(), 2u);
        EXPECT_TRUE(StringSpaceIsSound());
    }
}

TEST_F(StringSpaceTest, ManySegmentsKeepFirstFitInTheOrderAdded) {
    // 300 segments, each with one 20,000-byte string and 12,750 bytes free:
    // the directory grows past its first size several times on the way.
    std::vector<std::uint8_t*> longOnes;
    for (int i = 0; i < 300; ++i) longOnes.push_back(StringBytes(MakeFilled(20000)));
    EXPECT_EQ(Segments(), 300u);
    EXPECT_TRUE(StringSpaceIsSound());
    // Each 12,006-byte block leaves 744 free in its segment, so string i must land in segment i.
    // It stops at the first mismatch, since the later places would be off as well.
    for (int i = 0; i < 300; ++i) ASSERT_EQ(StringBytes(MakeFilled(12000)), longOnes[i] + 20006) << i;
    // Now only 744 bytes are free in each: a 12,000-byte string takes a new segment.
    MakeFilled(12000);
    EXPECT_EQ(Segments(), 301u);
    EXPECT_TRUE(StringSpaceIsSound());
}

// The line table load makes its strings through MakeStringRoom, which, like
// MakeString, places a run of new strings without the searches. Whatever
// came before (releases, growth in place, given-back references, new
// segments and tables), every string must land where the searches alone put
// it, and leave every other string's bytes alone.
TEST_F(StringSpaceTest, MakeStringRoomPlacesEveryStringWhereMakeStringDoes) {
    // Segment and offset are compared instead of addresses, because the two runs use different
    // hosts and so different memory.
    struct Placed {
        StringRef reference;
        std::uint16_t segment;
        std::uint16_t offset;
        bool operator==(const Placed&) const = default;
    };
    TestPlatform hosts[2];
    auto run = [&](bool withRoom) {
        // The flag picks the host as well, so each run has a string space of its own with the same
        // starting state.
        SetHost(hosts[withRoom]);
        EXPECT_TRUE(StartStringSpace());
        // Both runs use the same seed. They also draw the same numbers for the same purposes as
        // long as their strings have equal lengths and their lists of live strings agree.
        std::mt19937 mersenne(20);
        auto random = [&] { return static_cast<std::uint32_t>(mersenne()); };
        std::vector<StringRef> live;
        std::vector<Placed> placed;
        // Each byte depends on the reference and on its place, so bytes overwritten by another
        // string or shifted within their own are likely to show at the end.
        auto pattern = [](StringRef reference, std::uint32_t i) { return static_cast<std::uint8_t>(reference * 7 + i); };
        int error = ErrorOf([&] {
            for (int step = 0; step < 12000; ++step) {
                // Of 16 outcomes, 0 to 10 make a string, 11 to 14 release one, and 15 tries to
                // grow one. More strings are made than released, so segments and tables build up.
                std::uint32_t what = random() % 16;
                // With no live string there is nothing to pick, and the modulo below would divide
                // by zero, so a string is made instead.
                if (what < 11 || live.empty()) {
                    // Mostly short lines, now and then a long one or an empty one.
                    std::uint32_t length = random() % 8 == 0 ? random() % 5000 : random() % 120;
                    StringRef made = 0;
                    if (withRoom) {
                        std::uint8_t* room = nullptr;
                        made = MakeStringRoom(length, kHere, &room);
                        // The room handed out must be the string's own bytes, and null for length
                        // 0.
                        EXPECT_EQ(room, StringBytes(made));
                    } else {
                        ForgetFillPoint();   // placed by the searches alone
                        made = MakeString(length, kHere);
                    }
                    for (std::uint32_t i = 0; i < length; ++i) StringBytes(made)[i] = pattern(made, i);
                    const strings_detail::Entry* entry = strings_detail::LookUp(made);
                    placed.push_back({made, entry->segment, entry->offset});
                    // Empty strings count in the comparison, but reference 0 is kept out of the
                    // list so that later picks find real strings.
                    if (made != 0) live.push_back(made);
                } else if (what < 15) {
                    std::size_t pick = random() % live.size();
                    ReleaseString(live[pick]);
                    // The last entry fills the gap, which removes one without moving the rest.
                    // Both runs do it in the same way, so their lists stay alike.
                    live[pick] = live.back();
                    live.pop_back();
                } else {
                    StringRef grown = live[random() % live.size()];
                    std::uint32_t length = StringLength(grown);
                    // The string may grow by 0 to 11 bytes, and a refusal is fine. The new bytes
                    // get the pattern at once, so that the final check can cover the whole string.
                    if (ExtendString(grown, length + random() % 12))
                        for (std::uint32_t i = length; i < StringLength(grown); ++i) StringBytes(grown)[i] = pattern(grown, i);
                }
            }
        });
        EXPECT_EQ(error, 0);
        EXPECT_TRUE(StringSpaceIsSound());
        // Guards the test itself: a sequence that stayed within one segment or table would not
        // exercise the cases it is meant for.
        EXPECT_GT(Tables(), 2u);
        EXPECT_GT(Segments(), 20u);
        std::uint32_t changedBytes = 0;
        for (StringRef reference : live)
            for (std::uint32_t i = 0; i < StringLength(reference); ++i)
                changedBytes += StringBytes(reference)[i] != pattern(reference, i);
        EXPECT_EQ(changedBytes, 0u);
        return placed;
    };
    // The run by searches alone supplies the expected places for the run with MakeStringRoom.
    std::vector<Placed> byMakeString = run(false);
    std::vector<Placed> byRoom = run(true);
    ASSERT_EQ(byMakeString.size(), byRoom.size());
    for (std::size_t i = 0; i < byRoom.size(); ++i) {
        ASSERT_EQ(byRoom[i].reference, byMakeString[i].reference) << "string " << i;
        ASSERT_EQ(byRoom[i].segment, byMakeString[i].segment) << "string " << i;
        ASSERT_EQ(byRoom[i].offset, byMakeString[i].offset) << "string " << i;
    }
}

// ---- Growing in place -----------------------------------------------------------

TEST_F(StringSpaceTest, ExtendStringGrowsOnlyInPlace) {
    // Slack of the string's own block: one byte in an 8-byte block.
    StringRef small = Make("a");
    std::uint8_t* smallAt = StringBytes(small);
    // One byte needs 7 but gets 8, so the second byte fits without touching anything behind the
    // block. A third would need 9.
    EXPECT_TRUE(ExtendString(small, 2));
    EXPECT_EQ(StringBytes(small), smallAt);
    EXPECT_EQ(StringLength(small), 2);
    StringRef next = Make("n");
    EXPECT_EQ(StringBytes(next), smallAt + 8);
    EXPECT_FALSE(ExtendString(small, 3));   // its neighbour is in use
    EXPECT_EQ(StringLength(small), 2);

    // Into the free room behind, keeping the first bytes.
    StringRef growing = Make("hello");
    std::uint8_t* growingAt = StringBytes(growing);
    // The block grows from 11 bytes to 20,006 by taking from the free room behind it, so the
    // address must not change.
    EXPECT_TRUE(ExtendString(growing, 20000));
    EXPECT_EQ(StringBytes(growing), growingAt);
    EXPECT_EQ(std::memcmp(growingAt, "hello", 5), 0);
    // Writes over the whole gain, so that a length raised without the room behind it would damage
    // the string space and fail the checks below.
    std::memset(growingAt + 5, 'g', 19995);
    EXPECT_EQ(StringBytes(Make("b")), growingAt + 20006);   // the rest stays free behind it
    EXPECT_TRUE(StringSpaceIsSound());

    EXPECT_FALSE(ExtendString(growing, 32751));
    EXPECT_FALSE(ExtendString(growing, 19999));   // never shortens
    EXPECT_FALSE(ExtendString(0, 10));
    // Asking for the present length counts as success and changes nothing.
    EXPECT_TRUE(ExtendString(growing, 20000));
    EXPECT_EQ(StringLength(growing), 20000);
    EXPECT_TRUE(StringSpaceIsSound());
}

TEST_F(BlockRowTest, ExtendStringSplitsTheFreeBlockBehindByTheSameRule) {
    // Block 1 and the released block 2 make 200 bytes. 194 + 6 use them up. 186 leaves 8 bytes and
    // 185 leaves 9, which stay with the string; 184 leaves 10, which become a free block. 195
    // would need 201 and is refused.
    struct Case {
        std::uint32_t newLength;
        bool grows;
        bool splits;   // a 1-byte string (8-byte block) then fits right behind
    } cases[] = {{194, true, false}, {186, true, false}, {185, true, false}, {184, true, true},
                 {195, false, false}, {100, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newLength);
        SetUp();
        ReleaseString(row[2]);
        EXPECT_EQ(ExtendString(row[1], c.newLength), c.grows);
        // A refusal must leave the old length of 94, not the one asked for.
        EXPECT_EQ(StringLength(row[1]), c.grows ? c.newLength : 94);
        EXPECT_TRUE(StringSpaceIsSound());
        if (!c.grows) continue;
        StringRef behind = MakeFilled(1);
        EXPECT_EQ(StringBytes(behind) == at[1] + c.newLength + 6, c.splits);
        // Here the grown block itself is released, so its new size has to be right for the free
        // bytes behind it to be found.
        ReleaseString(row[1]);   // merges with whatever is free on either side
        EXPECT_TRUE(StringSpaceIsSound());
    }
}

TEST_F(StringSpaceTest, ExtendStringStopsAtTheSegmentEnd) {
    StringRef whole = MakeFilled(32700);
    // 50 bytes are free behind the string and all 50 are needed, so the block now ends with the
    // segment.
    EXPECT_TRUE(ExtendString(whole, 32750));
    EXPECT_FALSE(ExtendString(whole, 32750 + 1));
    StringRef filler = MakeFilled(32000);   // second segment
    StringRef last = MakeFilled(744);       // 744 + 6 fills it
    ASSERT_EQ(StringBytes(last), StringBytes(filler) + 32006);
    // This block ends exactly at the segment's end, 32,006 + 750 = 32,756. There is no block
    // behind it to look at, and growing must be refused without reading past the end.
    EXPECT_FALSE(ExtendString(last, 745));
    EXPECT_TRUE(StringSpaceIsSound());
}

// ---- Assignment ------------------------------------------------------------------

TEST_F(StringSpaceTest, AssignFreshHandsOverWithoutACopy) {
    StringRef target = Make("old");
    StringRef fresh = Make("new");
    std::uint8_t* freshAt = StringBytes(fresh);
    // The target takes over the reference itself. From here on both variables name one string, so
    // just one of them may be released.
    AssignFresh(target, fresh);
    EXPECT_EQ(target, fresh);
    EXPECT_EQ(StringBytes(target), freshAt);
    EXPECT_EQ(Live(), 1u);   // "old" was released
    // Assigning a string to itself must not release it first, or the target would be left with a
    // dead reference.
    AssignFresh(target, target);
    EXPECT_EQ(Text(target), "new");
    // Reference 0 as the new value simply empties the target, and its old string still has to be
    // released.
    AssignFresh(target, 0);
    EXPECT_EQ(target, 0);
    EXPECT_EQ(Live(), 0u);
    EXPECT_TRUE(StringSpaceIsSound());
}

TEST_F(StringSpaceTest, AssignCopyCopiesAndReleasesThePrevious) {
    StringRef source = Make("source");
    StringRef target = Make("previous");
    AssignCopy(target, source, kHere);
    EXPECT_NE(target, source);
    EXPECT_NE(StringBytes(target), StringBytes(source));
    EXPECT_EQ(Text(target), "source");
    // Writing into the copy shows that the bytes are not shared.
    std::memcpy(StringBytes(target), "SOURCE", 6);
    EXPECT_EQ(Text(source), "source");   // the two are independent
    EXPECT_EQ(Live(), 2u);

    // The source is also the string to be replaced. Its bytes have to be copied before they are
    // released, and the count must stay at 2.
    AssignCopy(target, target, kHere);   // onto itself
    EXPECT_EQ(Text(target), "SOURCE");
    EXPECT_EQ(Live(), 2u);
    AssignCopy(target, 0, kHere);
    EXPECT_EQ(target, 0);
    EXPECT_EQ(Live(), 1u);
    EXPECT_TRUE(StringSpaceIsSound());
}

TEST_F(StringSpaceTest, FailedCopyLeavesTheTarget) {
    // The two strings take 20,006 + 14 bytes and leave 12,736 in the segment, too few for a second
    // copy of 20,000 bytes. With the budget frozen the copy cannot be made.
    StringRef source = MakeFilled(20000, 's');
    StringRef target = Make("previous");
    LeaveFreeMemory(0);
    EXPECT_EQ(ErrorOf([&] { AssignCopy(target, source, location::CopySubj); }), 7);
    EXPECT_EQ(ErrorLocation(), location::CopySubj);
    // The old string survives because it is released after the copy succeeds, not before.
    EXPECT_EQ(Text(target), "previous");
    EXPECT_EQ(Live(), 2u);
    EXPECT_TRUE(StringSpaceIsSound());
}

// ---- String operations -------------------------------------------------------------

TEST_F(StringSpaceTest, ConcatenateJoinsIntoAFreshString) {
    struct Case {
        // The last pair joins to exactly 32,750 bytes, the longest string there can be.
        std::string left, right;
    } cases[] = {{"", ""}, {"SUBJ", ""}, {"", ".TXT"}, {"SUBJ", ".TXT"}, {std::string(32000, 'l'), std::string(750, 'r')}};
    for (const Case& c : cases) {
        StringRef left = Make(c.left);
        StringRef right = Make(c.right);
        StringRef joined = Concatenate(left, right, kHere);
        EXPECT_EQ(Text(joined), c.left + c.right);
        // When both sides are empty the result is reference 0, and one non-empty side is enough
        // for a real string.
        EXPECT_EQ(joined == 0, c.left.empty() && c.right.empty());
        if (joined != 0) {
            // Even with one side empty the result is a string of its own. Otherwise releasing it
            // would also take away the operand.
            EXPECT_NE(joined, left);
            EXPECT_NE(joined, right);
        }
        EXPECT_EQ(Text(left), c.left);
        EXPECT_EQ(Text(right), c.right);
        ReleaseString(joined);
        ReleaseString(left);
        ReleaseString(right);
    }
    EXPECT_EQ(Live(), 0u);
    EXPECT_TRUE(StringSpaceIsSound());
}

TEST_F(StringSpaceTest, ConcatenateLongerThan32750Raises15BeforeMakingAnything) {
    // 32,000 + 751 = 32,751, one byte over the limit. Memory in use and the live count must not
    // move, so the length has to be checked before any room is sought.
    StringRef left = MakeFilled(32000);
    StringRef right = MakeFilled(751);
    std::uint32_t memoryBefore = platform.memoryInUse;
    EXPECT_EQ(ErrorOf([&] { Concatenate(left, right, location::ConcatenateTxt); }), 15);
    EXPECT_EQ(ErrorLocation(), location::ConcatenateTxt);
    EXPECT_EQ(Live(), 2u);
    EXPECT_EQ(platform.memoryInUse, memoryBefore);
    EXPECT_TRUE(StringSpaceIsSound());
}

TEST_F(StringSpaceTest, SubstringPosition) {
    // Positions count from 1 and are measured from the start of the subject, not from the start of
    // the search: the point in SUBJ.TXT is 5 whether the search begins at 1 or at 5. An empty
    // pattern is found at the start position while that lies within the subject, so 2 in abc gives
    // 2, but 4 gives 0.
    struct Case {
        std::int16_t start;
        std::string subject, pattern;
        std::int16_t expected;
    } cases[] = {
        {1, "SUBJ", ".", 0},        {1, "SUBJ.TXT", ".", 5},   {5, "SUBJ.TXT", ".", 5},
        {6, "SUBJ.TXT", ".", 0},    {1, "", ".", 0},           {1, "", "", 0},
        {8, "SUBJ.TXT", "T", 8},    {9, "SUBJ.TXT", "T", 0},   {32767, "SUBJ", "J", 0},
        {1, "subj.txt", "TXT", 0},  {1, "SUBJ.TXT", "TXT", 6}, {7, "SUBJ.TXT", "TXT", 0},
        {1, "aaa", "aa", 1},        {2, "aaa", "aa", 2},       {3, "aaa", "aa", 0},
        {1, "ab", "abc", 0},        {2, "abc", "", 2},         {4, "abc", "", 0},
        {1, "x\x80\xff", "\xff", 3}, {1, std::string("a\0b", 3), std::string("\0b", 2), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " '" << c.subject << "' '" << c.pattern << "'");
        StringRef subject = Make(c.subject);
        StringRef pattern = Make(c.pattern);
        EXPECT_EQ(SubstringPosition(c.start, subject, pattern, kHere), c.expected);
        ReleaseString(subject);
        ReleaseString(pattern);
    }
    StringRef subject = Make("SUBJ.TXT");
    StringRef dot = Make(".");
    // A start below 1 is an error, not a search that finds nothing. It is checked before the
    // strings are looked at, since two empty ones raise 5 as well.
    for (std::int16_t start : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
        EXPECT_EQ(ErrorOf([&] { SubstringPosition(start, subject, dot, location::CopyDot); }), 5) << start;
        EXPECT_EQ(ErrorLocation(), location::CopyDot);
        EXPECT_EQ(ErrorOf([&] { SubstringPosition(start, 0, 0, location::CopyTxt); }), 5) << start;
        EXPECT_EQ(ErrorLocation(), location::CopyTxt);
    }
    StringRef longSubject = MakeFilled(32750, 'a');
    *(StringBytes(longSubject) + 32749) = 'b';
    StringRef b = Make("b");
    // The match is in the last byte of the longest string, and 32,750 still fits the signed 16-bit
    // result.
    EXPECT_EQ(SubstringPosition(1, longSubject, b, kHere), 32750);
}

TEST_F(StringSpaceTest, CountOccurrencesCountsWithoutOverlap) {
    // Counting goes on behind each match, so aaaa holds aa twice and not three times. An empty
    // pattern counts 0, where a plain loop would not move on.
    struct Case {
        std::string text, pattern;
        std::uint16_t expected;
    } cases[] = {
        {"aaaa", "aa", 2},    {"aaa", "aa", 1},     {"abcabc", "abc", 2}, {"abcab", "abc", 1},
        {"abc", "", 0},       {"ab", "abc", 0},     {"", "a", 0},         {"", "", 0},
        {"\n\n\n", "\n", 3},  {"a\r\nb\r\n", "\r\n", 2}, {"ABC", "abc", 0},
        {std::string("\0x\0", 3), std::string("\0", 1), 2}, {"\xff\x7f\xff", "\xff", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.text << "' '" << c.pattern << "'");
        StringRef text = Make(c.text);
        StringRef pattern = Make(c.pattern);
        EXPECT_EQ(CountOccurrences(text, pattern), c.expected);
        ReleaseString(text);
        ReleaseString(pattern);
    }
}

TEST_F(StringSpaceTest, CountOccurrencesOfOneByteMatchesAPlainCount) {
    // Lengths across the word size and the 255-word lane limit, at every
    // alignment, with byte values that would trip a faulty byte mask.
    std::mt19937 random(7);
    const std::uint8_t values[] = {10, 0, 0x7F, 0x80, 0xFF, 0x01};
    // Lengths across the vectors' 64-byte rounds and their 4,032-byte sums too.
    const std::uint32_t lengths[] = {1,    7,    8,    9,    15,   16,   17,   31,   32,    33,   63,  64,
                                     65,   127,  2039, 2040, 2041, 2048, 4031, 4032, 4033,  4087, 4096,
                                     8064, 8065, 16384, 32750};
    for (std::uint8_t value : values) {
        StringRef pattern = Make(std::string(1, static_cast<char>(value)));
        for (std::uint32_t length : lengths) {
            // The shifts are 0, 3 and 6. For the last two a filler of 4 or 7 bytes makes a block
            // of 10 or 13, and a text placed right behind it starts 2 or 5 bytes later with
            // respect to a word of eight.
            for (std::uint32_t misalign = 0; misalign < 8; misalign += 3) {
              for (int density = 0; density < 4; ++density) {   // none, few, half, all
                StringRef before = misalign > 0 ? MakeFilled(misalign + 1) : 0;   // shifts the next block
                StringRef text = MakeString(length, kHere);
                std::uint8_t* bytes = StringBytes(text);
                std::uint32_t expected = 0;
                for (std::uint32_t i = 0; i < length; ++i) {
                    bool match = density == 3 || (density == 1 && random() % 50 == 0) || (density == 2 && random() % 2);
                    // A non-match differs from the value in one bit only, or in the top bit.
                    std::uint8_t other = static_cast<std::uint8_t>(value ^ (1u << (random() % 8)));
                    // Flipping one bit can never give the value itself, so the expected count is
                    // exact.
                    bytes[i] = match ? value : other;
                    expected += match;
                }
                SCOPED_TRACE(testing::Message() << int{value} << " length " << length << " density " << density);
                EXPECT_EQ(CountOccurrences(text, pattern), expected);
                // Both ways of counting are called directly as well, because CountOccurrences
                // shows just the result of whichever it uses.
                EXPECT_EQ(CountByte(bytes, length, value, false), expected);   // by words
                EXPECT_EQ(CountByte(bytes, length, value, true), expected);    // by vectors where there are any
                ReleaseString(text);
                ReleaseString(before);
              }
            }
        }
        ReleaseString(pattern);
    }
}

// The count four bytes a step, for a value below 32, against a plain count:
// every start alignment and length up to a few words, and long runs, of
// bytes that its words are told apart by (below 32, 32, 159, 160 and up).
TEST(CountByteBelow32, EqualsAPlainCount) {
    std::mt19937 random(11);
    const std::uint8_t others[] = {'a', 32, 159, 160, 255, 9, 0, 31, 13, 26};
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t length = 0; length <= 40; ++length) lengths.push_back(length);
    for (std::uint32_t length : {255u, 256u, 257u, 16384u}) lengths.push_back(length);
    for (std::uint8_t value : {std::uint8_t{10}, std::uint8_t{0}, std::uint8_t{13}, std::uint8_t{31}}) {
        for (std::uint32_t length : lengths) {
            for (std::uint32_t misalign = 0; misalign < 4; ++misalign) {
                for (int density = 0; density < 3; ++density) {   // none, one in 20, half
                    // The 8 extra bytes leave room for the shift of up to 3, and they keep the
                    // pointer valid when the length is 0.
                    std::vector<std::uint8_t> buffer(length + 8);
                    std::uint8_t* bytes = buffer.data() + misalign;
                    std::uint32_t expected = 0;
                    for (std::uint32_t i = 0; i < length; ++i) {
                        bool match = (density == 1 && random() % 20 == 0) || (density == 2 && random() % 2);
                        std::uint8_t other = others[random() % sizeof others];
                        // 0, 13 and 31 are among the other bytes and also among the values sought.
                        // A draw that equals the value becomes the letter b, or it would add a
                        // match that was not counted.
                        bytes[i] = match ? value : (other == value ? 'b' : other);
                        expected += match;
                    }
                    EXPECT_EQ(CountByteBelow32ByWords(bytes, length, value), expected)
                        << int{value} << ", length " << length << ", misaligned by " << misalign << ", density "
                        << density;
                }
            }
        }
    }
    // One match, or a match and a tab, at every place of a run of letters:
    // each word of a round of four in turn is the only one that holds a
    // byte below 32.
    for (std::uint32_t misalign = 0; misalign < 4; ++misalign) {
        for (std::uint32_t at = 0; at < 70; ++at) {
            // -1 stands for no tab; otherwise the tab goes to places 8, 17 and so on up to 62. A
            // tab is below 32 as well, so the word that holds it needs a closer look but must not
            // add to the count.
            for (int tabAt = -1; tabAt < 70; tabAt += 9) {
                std::vector<std::uint8_t> buffer(80, 'a');
                std::uint8_t* bytes = buffer.data() + misalign;
                if (tabAt >= 0 && static_cast<std::uint32_t>(tabAt) != at) bytes[tabAt] = 9;
                bytes[at] = 10;
                EXPECT_EQ(CountByteBelow32ByWords(bytes, 70, 10), 1u)
                    << "the line feed at " << at << ", a tab at " << tabAt << ", misaligned by " << misalign;
            }
        }
    }
}

TEST_F(StringSpaceTest, CompareStringsByUnsignedBytesThenLength) {
    // Bytes count as unsigned, so 0x80 comes after 0x7F. When one string begins with the whole of
    // the other, the longer is greater, even if its extra byte is zero.
    struct Case {
        std::string left, right;
        int expected;
    } cases[] = {
        {"", "", 0},           {"", "a", -1},         {"a", "", 1},       {"abc", "abd", -1},
        {"abd", "abc", 1},     {"abc", "ab", 1},      {"ab", "abc", -1},  {"abc", "abc", 0},
        {"\x80", "\x7f", 1},   {"\xff", "\x01", 1},   {"A", "a", -1},     {"a", "B", 1},
        {std::string("a\0", 2), "a", 1}, {std::string(32750, 'z'), std::string(32750, 'z'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "'" << c.left << "' '" << c.right << "'");
        StringRef left = Make(c.left);
        StringRef right = Make(c.right);
        int order = CompareStrings(left, right);
        // Reduced to its sign, as the test does not depend on how large the result is.
        EXPECT_EQ((order > 0) - (order < 0), c.expected);
        ReleaseString(left);
        ReleaseString(right);
    }
}

// ---- String arrays ------------------------------------------------------------------

TEST_F(StringSpaceTest, CreateStringArrayTakesTwoBytesAnElementIn16ByteUnits) {
    // Eight elements take 16 bytes, and the ninth makes 18, which rounds up to 32. From 1 to
    // 32,767 there are 65,534 bytes, rounded to 65,536, as much as for 0 to 32,767. The full index
    // range has 65,536 elements and needs 131,072 bytes.
    struct Case {
        std::int16_t lower, upper;
        std::uint32_t bytes;
    } cases[] = {{1, 1, 16}, {1, 8, 16}, {1, 9, 32}, {-5, 5, 32}, {0, 32767, 65536}, {1, 32767, 65536},
                 {-32768, 32767, 131072}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << ".." << c.upper);
        std::uint32_t memoryBefore = platform.memoryInUse;
        StringArray array;
        CreateStringArray(array, c.lower, c.upper, kHere);
        EXPECT_EQ(platform.memoryInUse - memoryBefore, c.bytes);
        EXPECT_TRUE(array.created);
        EXPECT_EQ(array.count, std::int32_t{c.upper} - c.lower + 1);
        // The index has 32 bits because a 16-bit one could not go past 32,767, and the loop would
        // have no valid end.
        for (std::int32_t index = c.lower; index <= c.upper; ++index)
            ASSERT_EQ(ArrayElement(array, index, kHere), 0) << index;
        // The elements lie side by side in index order, so the distance between the outer two
        // equals the difference of the bounds.
        EXPECT_EQ(&ArrayElement(array, c.upper, kHere) - &ArrayElement(array, c.lower, kHere), c.upper - c.lower);
    }
}

TEST_F(StringSpaceTest, StringArrayBoundsRaise9) {
    StringArray array;
    EXPECT_EQ(ErrorOf([&] { ArrayElement(array, 1, location::ReadLine); }), 9);   // not created
    EXPECT_EQ(ErrorLocation(), location::ReadLine);
    std::uint32_t memoryBefore = platform.memoryInUse;
    // An upper bound below the lower one is refused before memory is asked for, and the array
    // stays as not created.
    EXPECT_EQ(ErrorOf([&] { CreateStringArray(array, 2, 1, location::CreateLineTable); }), 9);
    EXPECT_EQ(ErrorLocation(), location::CreateLineTable);
    EXPECT_FALSE(array.created);
    EXPECT_EQ(platform.memoryInUse, memoryBefore);

    CreateStringArray(array, 1, 10, kHere);
    // The array's elements take over the fresh strings, the first and last place being the ones
    // that a wrong offset would miss.
    AssignFresh(ArrayElement(array, 1, kHere), Make("first"));
    AssignFresh(ArrayElement(array, 10, kHere), Make("last"));
    // The index is cut to 16 bits before the bounds are checked. 65,537 and -65,535 both become 1
    // and find the first element; 32,768 becomes -32,768, which is below the lower bound, and
    // raises 9.
    struct Case {
        std::int32_t index;
        int error;
        const char* holds;
    } cases[] = {{1, 0, "first"}, {10, 0, "last"}, {5, 0, ""}, {0, 9, nullptr}, {11, 9, nullptr},
                 {-1, 9, nullptr}, {65537, 0, "first"},   // narrowed to 16 bits: 1
                 {65536 + 10, 0, "last"}, {32768, 9, nullptr}, {-65535, 0, "first"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Stays null when the call raises an error, so it may be used only on the branch without
        // one.
        StringRef* element = nullptr;
        EXPECT_EQ(ErrorOf([&] { element = &ArrayElement(array, c.index, location::WriteText); }), c.error);
        if (c.error != 0) {
            EXPECT_EQ(ErrorLocation(), location::WriteText);
        } else {
            EXPECT_EQ(Text(*element), c.holds);
        }
    }
}

TEST_F(StringSpaceTest, StringArrayWithoutMemoryRaises7) {
    // 32,767 elements need 65,536 bytes after rounding, one more than is left. Nothing can be
    // given back, so the request and its retry are both refused.
    LeaveFreeMemory(65535);
    StringArray array;
    std::uint32_t refusals = platform.memoryRefusals;
    EXPECT_EQ(ErrorOf([&] { CreateStringArray(array, 1, 32767, location::CreateLineTable); }), 7);
    EXPECT_EQ(ErrorLocation(), location::CreateLineTable);
    EXPECT_EQ(platform.memoryRefusals, refusals + 2);
    EXPECT_FALSE(array.created);
    // 32,760 elements take 65,520 bytes and fit, which shows that the failed attempt left the
    // array fit for another creation.
    EXPECT_EQ(ErrorOf([&] { CreateStringArray(array, 1, 32760, location::CreateLineTable); }), 0);
    EXPECT_TRUE(array.created);
}

}  // namespace
}  // namespace subjsort
