// console_test.cpp - the text console on the in-memory platform, and the screens that whole runs leave.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/test/Machine.h"
#include "services/Host.h"
#include "services/console/Console.h"
#include "services/files/Channels.h"
#include "services/runtime/RunTime.h"
#include "services/strings/StringSpace.h"
#include "sorter/Locations.h"
#include "sorter/Program.h"
#include "sorter/Variables.h"

namespace subjsort {
namespace {

using test::Moment;
using test::TestPlatform;

constexpr std::uint8_t kGrey = 0x07;        // light grey on black
// The background is the high half and the foreground the low: 1 * 16 + 15 = 0x1F, which is what
// SetColour(15, 1, ...) leaves.
constexpr std::uint8_t kWhiteOnBlue = 0x1F;
// Both texts are spelled out again here instead of being taken from Texts.h, so changing one there
// makes the screen tests fail until it is changed here too.
const std::string kBanner = "SORTING SUBJ.TXT TO SUBJ.WRK";
const std::string kTooMany = "Sorry, your .MAP file has too many lines for this program to handle.";

// A row of the screen as a test expects it: `text` from column 1 in
// `attribute`, the rest of the row blanks in light grey on black.
struct RowExpect {
    // Rows and columns count from 1, as on the platform.
    int row;
    std::string text;
    std::uint8_t attribute = kGrey;
};

// Compares the whole screen: the listed rows as given, every other row blank
// in light grey on black.
void ExpectScreen(const TestPlatform& platform, int columns, int rows, const std::vector<RowExpect>& expected) {
    for (int row = 1; row <= rows; ++row) {
        // A row nobody listed keeps this default, so stray output anywhere on the screen fails the
        // test. If a row is listed twice, the later entry wins.
        RowExpect want{row, "", kGrey};
        for (const RowExpect& listed : expected)
            if (listed.row == row) want = listed;
        // The text must not be wider than the screen: the subtraction is unsigned, so a longer
        // text would ask for a huge run of blanks.
        std::string padded = want.text + std::string(columns - want.text.size(), ' ');
        EXPECT_EQ(platform.Row(row), padded) << "row " << row;
        for (int column = 1; column <= columns; ++column) {
            // Blanks behind the text are expected in grey even when the text is coloured, because
            // printing colours just the cells it writes.
            std::uint8_t attribute = column <= static_cast<int>(want.text.size()) ? want.attribute : kGrey;
            if (platform.AttributeAt(row, column) != attribute) {
                ADD_FAILURE() << "row " << row << " column " << column << ": attribute "
                              << int(platform.AttributeAt(row, column)) << ", expected " << int(attribute);
                // One wrong cell is enough to fail the row; going on would repeat the message for
                // up to 80 columns.
                break;
            }
        }
    }
}

// The console on a fresh platform, started as the program starts it.
class ConsoleTest : public ::testing::Test {
protected:
    // A test that needs another size, or a fresh console halfway through, calls Start again.
    void SetUp() override { Start(80, 25); }

    // Follows the order of RunProgram, without the DOS version check and the driver. The host is
    // set first because the later steps work through it, and it must be set again whenever the
    // platform is replaced, since the old one is destroyed by the assignment.
    void Start(int columns, int rows) {
        platform = std::make_unique<TestPlatform>(columns, rows);
        SetHost(*platform);
        ResetErrorTrap();
        InstallProgramHandlers();
        ResetVariables();
        ResetChannels();
        ASSERT_TRUE(StartStringSpace());
        StartConsole();
    }

    // Runs `step` inside the platform's guard: true when it returned, false
    // when it left (the program ended, or an error went to the trap).
    bool Run(std::function<void()> step) {
        // RunGuarded takes a plain function and one pointer, so the lambda captures nothing and
        // gets the step through `context`. The pointer is to this function's own parameter, which
        // lives until the guard returns.
        return platform->RunGuarded([](void* context) { (*static_cast<std::function<void()>*>(context))(); },
                                    &step);
    }

    // Goes through string space as the program's own texts do. When PrintText ends the program, as
    // it does on a pending break, control does not come back here to release the string.
    static void Print(const std::string& text) {
        StringRef string = MakeString(static_cast<std::uint32_t>(text.size()), location::None);
        if (!text.empty()) std::memcpy(StringBytes(string), text.data(), text.size());
        PrintText(string);
        ReleaseString(string);
    }

    std::unique_ptr<TestPlatform> platform;
};

// --- Writing: the fit rule, the wrap, the pending wrap and the scroll ------------

// One step of a script: a text for PrintText, kLineEnd for PrintLineEnd, or
// a number for PrintNumber.
struct Step {
    // The kind decides which of the other two members is read; a line end reads neither.
    enum Kind { Text, LineEnd, Number } kind;
    std::string text;
    std::int32_t number = 0;
};
Step T(const std::string& text) { return Step{Step::Text, text}; }
Step N(std::int32_t number) { return Step{Step::Number, "", number}; }
const Step kLineEnd{Step::LineEnd, ""};
std::vector<Step> LineEnds(int count) { return std::vector<Step>(static_cast<std::size_t>(count), kLineEnd); }
// Takes the left script by value and appends to the copy, so a chain such as LineEnds(2) + {text}
// + LineEnds(22) runs in reading order and leaves its operands alone.
std::vector<Step> operator+(std::vector<Step> left, const std::vector<Step>& right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

struct ScreenCase {
    const char* name;
    int columns, rows;
    std::vector<Step> script;
    std::vector<RowExpect> screen;
    // The two positions differ only while a wrap is pending: the console then says column 0, while
    // the platform's cursor stands in column 1 of the same row.
    int cursorRow, cursorColumn;       // the console's (column 0: pending wrap)
    int shownRow, shownColumn;         // where the platform's cursor stands
};

std::string Repeat(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

// The fit rule, traced: after 59 characters the cursor is in column 60 with 21 columns left. A
// text of 21 fills them and wraps to row 2, column 1. A text of 22 does not fit and starts on row
// 2, ending with the cursor in column 23. A text of 100 is wider than any row, so it starts at the
// cursor and splits 21 and 79. Numbers follow the same rule: after 76 characters " 53 " just fits,
// and " 7 " lands on row 2.
std::vector<ScreenCase> ScreenCases() {
    // Filling the bottom right corner holds the scroll back. With "third" on row 3 and 80 z's on
    // row 25, nothing has moved yet. A text or number next scrolls once, taking "third" to row 2
    // and the z's to row 24. A line end scrolls twice, once for the held wrap and once for itself,
    // giving rows 1 and 23. An empty text leaves the wrap pending. The control-byte case passes
    // its length of 8 because the text contains a zero byte.
    return {
        {"TextEndingInRightColumnWraps", 80, 25, {T(Repeat('a', 59)), T(Repeat('b', 21))},
         {{1, Repeat('a', 59) + Repeat('b', 21)}}, 2, 1, 2, 1},
        {"TextPastRightColumnStartsNextLine", 80, 25, {T(Repeat('a', 59)), T(Repeat('b', 22))},
         {{1, Repeat('a', 59)}, {2, Repeat('b', 22)}}, 2, 23, 2, 23},
        {"TextWiderThanWindowStartsAtCursor", 80, 25, {T(Repeat('a', 59)), T(Repeat('b', 100))},
         {{1, Repeat('a', 59) + Repeat('b', 21)}, {2, Repeat('b', 79)}}, 2, 80, 2, 80},
        {"FullLineThenLineEndLeavesEmptyRow", 80, 25, {T(Repeat('a', 80)), kLineEnd, T("x")},
         {{1, Repeat('a', 80)}, {3, "x"}}, 3, 2, 3, 2},
        {"LineEndInLeftColumnStillMoves", 80, 25, {kLineEnd, kLineEnd, T("x")}, {{3, "x"}}, 3, 2, 3, 2},
        {"ControlBytesAreCharacters", 80, 25, {T(std::string("A\r\n\tB\a\0C", 8))},
         {{1, std::string("A\r\n\tB\a\0C", 8)}}, 1, 9, 1, 9},
        {"EmptyTextWritesNothing", 80, 25, {T("ab"), T(""), T("c")}, {{1, "abc"}}, 1, 4, 1, 4},
        {"NumberFitsOrStartsNextLine", 80, 25, {T(Repeat('a', 76)), N(53), N(7)},
         {{1, Repeat('a', 76) + " 53 "}, {2, " 7 "}}, 2, 4, 2, 4},
        {"WrapOnBottomRowScrolls", 80, 25, LineEnds(24) + std::vector<Step>{T(Repeat('w', 100))},
         {{24, Repeat('w', 80)}, {25, Repeat('w', 20)}}, 25, 21, 25, 21},
        {"TextEndingInBottomRightCornerDefersScroll", 80, 25,
         LineEnds(2) + std::vector<Step>{T("third")} + LineEnds(22) + std::vector<Step>{T(Repeat('z', 80))},
         {{3, "third"}, {25, Repeat('z', 80)}}, 25, 0, 25, 1},
        {"PendingWrapThenLineEndScrollsTwice", 80, 25,
         LineEnds(2) + std::vector<Step>{T("third")} + LineEnds(22) + std::vector<Step>{T(Repeat('z', 80)), kLineEnd},
         {{1, "third"}, {23, Repeat('z', 80)}}, 25, 1, 25, 1},
        {"PendingWrapThenTextScrollsOnce", 80, 25,
         LineEnds(2) + std::vector<Step>{T("third")} + LineEnds(22) + std::vector<Step>{T(Repeat('z', 80)), T("x")},
         {{2, "third"}, {24, Repeat('z', 80)}, {25, "x"}}, 25, 2, 25, 2},
        {"EmptyTextKeepsPendingWrap", 80, 25,
         LineEnds(24) + std::vector<Step>{T(Repeat('z', 80)), T("")}, {{25, Repeat('z', 80)}}, 25, 0, 25, 1},
        {"PendingWrapThenNumberScrollsOnce", 80, 25,
         LineEnds(24) + std::vector<Step>{T(Repeat('z', 80)), N(9)}, {{24, Repeat('z', 80)}, {25, " 9 "}}, 25, 4,
         25, 4},
        {"FortyColumnsBannerFitsAndLongMessageWraps", 40, 25, {T(kBanner), kLineEnd, T(kTooMany)},
         {{1, kBanner}, {2, kTooMany.substr(0, 40)}, {3, kTooMany.substr(40)}}, 3, 29, 3, 29},
        {"FortyColumnsFitRule", 40, 25, {T(Repeat('a', 30)), T(Repeat('b', 11))},
         {{1, Repeat('a', 30)}, {2, Repeat('b', 11)}}, 2, 12, 2, 12},
        {"FiftyRowsReachRowFifty", 80, 50, std::vector<Step>{T("top")} + LineEnds(49) + std::vector<Step>{T("bottom")},
         {{1, "top"}, {50, "bottom"}}, 50, 7, 50, 7},
        {"FiftyRowsScrollAtRowFifty", 80, 50, std::vector<Step>{T("top")} + LineEnds(50) + std::vector<Step>{T("b")}, {{50, "b"}},
         50, 2, 50, 2},
    };
}

// Found by googletest through the parameter's namespace, so it must stay beside the type; without
// it a failure would show the parameter as raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.name; }

class ConsoleScreen : public ConsoleTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ConsoleScreen, LeavesCellsAndCursor) {
    const ScreenCase& c = GetParam();
    // SetUp has already started an 80 by 25 console; this replaces it with one of the case's size.
    Start(c.columns, c.rows);
    // Blanks the window in grey and homes the cursor, so each script starts in row 1, column 1.
    ClearScreen();
    // A step that leaves the guard would cut the script short, so the screen is worth comparing
    // only when Run returned true.
    ASSERT_TRUE(Run([&] {
        for (const Step& step : c.script) {
            if (step.kind == Step::Text) Print(step.text);
            if (step.kind == Step::LineEnd) PrintLineEnd();
            if (step.kind == Step::Number) PrintNumber(step.number);
        }
    }));
    ExpectScreen(*platform, c.columns, c.rows, c.screen);
    EXPECT_EQ(CursorRow(), c.cursorRow);
    EXPECT_EQ(CursorColumn(), c.cursorColumn);
    EXPECT_EQ(platform->cursorRow, c.shownRow);
    EXPECT_EQ(platform->cursorColumn, c.shownColumn);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsoleScreen, ::testing::ValuesIn(ScreenCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ConsoleTest, WindowIsTheWholeScreen) {
    // The console must take its window from the platform it is started on; a size remembered from
    // the previous round would fail here.
    for (auto [columns, rows] : {std::pair{80, 25}, std::pair{40, 25}, std::pair{80, 43}, std::pair{80, 50}}) {
        Start(columns, rows);
        TextWindowRect window = TextWindow();
        EXPECT_EQ(window.left, 1);
        EXPECT_EQ(window.top, 1);
        EXPECT_EQ(window.right, columns);
        EXPECT_EQ(window.bottom, rows);
        EXPECT_EQ(TextAttribute(), kGrey);
        // The cursor stays hidden while the program runs; the end steps bring it back, as the
        // whole-run tests check.
        EXPECT_TRUE(platform->cursorHidden);
    }
}

TEST_F(ConsoleTest, ClearScreenFillsWindowInCurrentColourAndHomesCursor) {
    // Moves the platform's cursor away from home first, so that the last two checks cannot pass
    // merely because it never moved.
    platform->SetCursor(17, 33);
    ASSERT_TRUE(Run([] {
        Print("some text");
        // Foreground 2 on background 4 gives 4 * 16 + 2 = 0x42. The text printed before it is grey
        // and has to vanish along with its colour.
        SetColour(2, 4, kLeftOut, location::None);
        ClearScreen();
    }));
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(platform->Row(row), std::string(80, ' '));
        for (int column = 1; column <= 80; ++column) ASSERT_EQ(platform->AttributeAt(row, column), 0x42);
    }
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(platform->cursorRow, 1);
    EXPECT_EQ(platform->cursorColumn, 1);
}

TEST_F(ConsoleTest, ScrollFillsBottomRowInCurrentColour) {
    ASSERT_TRUE(Run([] {
        // Clearing before the colour is set leaves the old cells grey, so the blue can come only
        // from the row that the scroll fills.
        ClearScreen();
        SetColour(15, 1, kLeftOut, location::None);
        Print("first");
        // From row 1, 24 line ends reach row 25 and the 25th scrolls.
        for (int i = 0; i < 25; ++i) PrintLineEnd();
    }));
    // "first" scrolled off; the 25 line ends scrolled once, so only the new
    // bottom row is in bright white on blue.
    EXPECT_EQ(platform->RowText(1), "");
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(platform->AttributeAt(25, column), kWhiteOnBlue);
        EXPECT_EQ(platform->AttributeAt(24, column), kGrey);
    }
    EXPECT_EQ(platform->Row(25), std::string(80, ' '));
}

TEST_F(ConsoleTest, WriteRawIgnoresFitRuleAndBreak) {
    // Pressed before any output: a writer that looked for the break would end the program, and Run
    // would return false.
    platform->PressBreak();
    const std::string text = "Error 62";
    ASSERT_TRUE(Run([&] {
        ClearScreen();
        // 75 single bytes leave five columns free. The eight bytes of "Error 62" are split there,
        // five on row 1 and " 62" on row 2, where the fit rule of PrintText would have moved the
        // whole text down.
        for (int i = 0; i < 75; ++i) WriteRaw(reinterpret_cast<const std::uint8_t*>("x"), 1);
        WriteRaw(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::uint16_t>(text.size()));
    }));
    EXPECT_EQ(platform->Row(1), Repeat('x', 75) + "Error");
    EXPECT_EQ(platform->RowText(2), " 62");
    EXPECT_TRUE(platform->BreakPending());
}

// --- Colour ------------------------------------------------------------------

struct ColourCase {
    const char* name;
    bool twoColourGraphics;
    // Set by a separate call, to show which parts of the old attribute the tested call keeps or
    // drops.
    int before;   // a foreground set first, or kLeftOut
    int foreground, background, border;
    std::uint8_t attribute;   // TextAttribute afterwards
    int borderColour;         // -1: never set
    bool error5;
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.name; }

class ConsoleColour : public ConsoleTest, public ::testing::WithParamInterface<ColourCase> {};

// SetColour applies foreground, background and border one after the other, checking each just
// before it is used. A bad value therefore leaves the earlier ones in force: foreground 3 with
// background 16 raises error 5 but ends with attribute 3. A foreground of 16 to 31 sets the blink
// bit, so 20 gives 128 + 4 = 132. A later background of 6 keeps both: 0x84 + 0x60 = 0xE4. Of the
// background three bits count, so 9 acts as 1.
TEST_P(ConsoleColour, SetsAttributeAndChecksEachArgumentInTurn) {
    const ColourCase& c = GetParam();
    platform->twoColourGraphics = c.twoColourGraphics;
    ArmErrorTrap();
    // This call runs outside the guard, so `before` must be a colour that raises no error; the
    // two-colour graphics cases leave it out because there any call fails.
    if (c.before != kLeftOut) SetColour(c.before, kLeftOut, kLeftOut, location::None);
    bool returned = Run([&] { SetColour(c.foreground, c.background, c.border, location::SetBannerColour); });
    EXPECT_EQ(returned, !c.error5);
    // Checked after an error as well: this is where a partly applied call shows.
    EXPECT_EQ(TextAttribute(), c.attribute);
    // The border is not part of the attribute, so it is checked on the platform.
    EXPECT_EQ(platform->borderColour, c.borderColour);
    if (c.error5) {
        EXPECT_EQ(ErrorNumber(), 5);
        EXPECT_EQ(ErrorLocation(), location::SetBannerColour);
    } else {
        EXPECT_EQ(ErrorNumber(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleColour,
    ::testing::Values(
        ColourCase{"BrightWhiteOnBlue", false, kLeftOut, 15, 1, kLeftOut, 31, -1, false},
        ColourCase{"BlinkingForeground", false, kLeftOut, 20, kLeftOut, kLeftOut, 132, -1, false},
        ColourCase{"HighestForeground", false, kLeftOut, 31, kLeftOut, kLeftOut, 143, -1, false},
        ColourCase{"ForegroundDropsOldBlink", false, 20, 3, kLeftOut, kLeftOut, 3, -1, false},
        ColourCase{"BackgroundKeepsBlinkAndForeground", false, 20, kLeftOut, 6, kLeftOut, 0xE4, -1, false},
        ColourCase{"BackgroundUsesOnlyThreeLowBits", false, kLeftOut, kLeftOut, 9, kLeftOut, 0x17, -1, false},
        ColourCase{"BackgroundFifteen", false, kLeftOut, kLeftOut, 15, kLeftOut, 0x77, -1, false},
        ColourCase{"BorderOnly", false, kLeftOut, kLeftOut, kLeftOut, 9, kGrey, 9, false},
        ColourCase{"ForegroundTooHigh", false, kLeftOut, 32, 1, kLeftOut, kGrey, -1, true},
        ColourCase{"ForegroundNegative", false, kLeftOut, -1, 1, kLeftOut, kGrey, -1, true},
        ColourCase{"BackgroundTooHighAfterForeground", false, kLeftOut, 3, 16, kLeftOut, 3, -1, true},
        ColourCase{"BorderTooHighAfterColours", false, kLeftOut, 15, 1, 16, 31, -1, true},
        ColourCase{"TwoColourGraphicsMode", true, kLeftOut, 15, 1, kLeftOut, kGrey, -1, true},
        ColourCase{"TwoColourGraphicsModeNothingGiven", true, kLeftOut, kLeftOut, kLeftOut, kLeftOut, kGrey, -1,
                   true}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(ConsoleTest, FatalReportResetUsesWholeScreenAndLightGrey) {
    // Starts from a colour other than grey, so the reset has something to undo.
    SetColour(15, 1, kLeftOut, location::None);
    ResetConsoleForFatalReport();
    EXPECT_EQ(TextAttribute(), kGrey);
    EXPECT_EQ(TextWindow().right, 80);
    EXPECT_EQ(TextWindow().bottom, 25);
    // In graphics mode the reset chooses 255 instead of light grey.
    platform->graphics = true;
    ResetConsoleForFatalReport();
    EXPECT_EQ(TextAttribute(), 255);
}

// --- Numbers --------------------------------------------------------------------

TEST_F(ConsoleTest, PrintNumberWritesSignDigitsAndBlank) {
    const struct {
        std::int32_t value;
        std::string text;
    } cases[] = {{53, " 53 "}, {0, " 0 "}, {255, " 255 "}, {1, " 1 "}, {-7, "-7 "}, {1234567, " 1234567 "}};
    // A fresh console each time puts every number in row 1, column 1.
    for (const auto& c : cases) {
        Start(80, 25);
        ASSERT_TRUE(Run([&] { PrintNumber(c.value); }));
        // One column more than the text is compared, to catch anything written behind the closing
        // blank.
        EXPECT_EQ(platform->Row(1).substr(0, c.text.size() + 1), c.text + " ") << c.value;
        // The cursor ends just behind the blank: " 53 " is four characters, so column 5.
        EXPECT_EQ(CursorColumn(), static_cast<int>(c.text.size()) + 1) << c.value;
    }
}

TEST(FormatSigned, SignPositionAndDigitsWithoutLeadingZeros) {
    // Unlike PrintNumber, this adds no blank at the end. INT32_MIN is the hard case, since its
    // positive counterpart does not fit in 32 bits.
    const struct {
        std::int32_t value;
        const char* text;
    } cases[] = {{0, " 0"}, {881, " 881"}, {-1, "-1"}, {1000000, " 1000000"},
                 {INT32_MAX, " 2147483647"}, {INT32_MIN, "-2147483648"}};
    for (const auto& c : cases) {
        // The longest result, "-2147483648", takes 11 bytes. The returned length marks the end;
        // the test relies on no terminating zero.
        std::uint8_t out[12];
        std::uint8_t length = FormatSigned(c.value, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), c.text);
    }
}

// --- The beep --------------------------------------------------------------------

TEST_F(ConsoleTest, FirstBeepTakesToneQueueWaitsForTickAndEightMore) {
    // Memory and ticks are read after the start of the console, so the differences below belong to
    // Beep alone.
    std::uint32_t memoryBefore = platform->memoryInUse;
    std::uint32_t ticksBefore = platform->ticks;
    ASSERT_TRUE(Run([] { Beep(location::EmptyFileBeep); }));
    ASSERT_EQ(platform->tones.size(), 1u);
    EXPECT_EQ(platform->tones[0].divisor, 1492);
    EXPECT_EQ(platform->tones[0].periods, 144u);
    EXPECT_EQ(platform->tones[0].pausePeriods, 0u);
    EXPECT_EQ(platform->memoryInUse - memoryBefore, 256u);
    // One tick for the tone to start from rest, then eight more. At 32 periods a tick, 144 periods
    // last 4.5 ticks, which is why the tone is over when Beep returns.
    EXPECT_EQ(platform->ticks - ticksBefore, 1u + 8u);
    EXPECT_FALSE(platform->TonePlaying());   // over before the next message

    // The second beep reuses the queue; the first tone is over, so it starts
    // from rest again.
    ASSERT_TRUE(Run([] { Beep(location::TooManyLinesBeep); }));
    EXPECT_EQ(platform->tones.size(), 2u);
    // Still 256 bytes in all: the queue is taken once and kept.
    EXPECT_EQ(platform->memoryInUse - memoryBefore, 256u);
    // The full nine ticks are spent again, 9 + 9 = 18.
    EXPECT_EQ(platform->ticks - ticksBefore, 18u);
}

TEST_F(ConsoleTest, BeepWhileToneSoundsDoesNotWaitForStart) {
    // Long enough to be sounding when Beep is called and, 8 ticks later, when it returns;
    // WaitForTone then has to sit out the rest.
    platform->PlayTone(1492, 32 * 20, 0);   // 20 ticks long
    std::uint32_t ticksBefore = platform->ticks;
    ASSERT_TRUE(Run([] { Beep(location::EmptyFileBeep); }));
    EXPECT_EQ(platform->ticks - ticksBefore, 8u);
    WaitForTone();
    EXPECT_FALSE(platform->TonePlaying());
}

TEST_F(ConsoleTest, BeepWithoutMemoryForQueueRaisesSeven) {
    // The queue needs 256 bytes and the budget leaves one fewer.
    platform->memoryBudget = platform->memoryInUse + 255;
    ArmErrorTrap();
    EXPECT_FALSE(Run([] { Beep(location::EmptyFileBeep); }));
    EXPECT_EQ(ErrorNumber(), 7);
    EXPECT_EQ(ErrorLocation(), location::EmptyFileBeep);
    // The queue is claimed before anything sounds, so a failed claim leaves no tone behind.
    EXPECT_TRUE(platform->tones.empty());
}

TEST_F(ConsoleTest, BeepIgnoresBreak) {
    platform->PressBreak();
    std::uint32_t ticksBefore = platform->ticks;
    EXPECT_TRUE(Run([] { Beep(location::EmptyFileBeep); }));
    // The same nine ticks as without a break: the wait is not cut short, and the break stays
    // pending for the next text.
    EXPECT_EQ(platform->ticks - ticksBefore, 9u);
    EXPECT_TRUE(platform->BreakPending());
}

TEST_F(ConsoleTest, FinishToneWaitsThenSilences) {
    // The first of the program's end steps; a tone still sounding is allowed to finish before the
    // speaker is silenced.
    platform->PlayTone(1492, 32 * 3, 0);
    FinishTone();
    EXPECT_FALSE(platform->TonePlaying());
    EXPECT_TRUE(platform->speakerSilenced);
}

// --- Keyboard and Ctrl+Break -------------------------------------------------------

TEST_F(ConsoleTest, KeyWaitingKeepsOneKeystroke) {
    // The answer is 0 for no key and -1 for a key, not 1.
    EXPECT_EQ(KeyWaiting(), 0);
    platform->keystrokes = {"a", "b"};
    // Asking takes the keystroke out of the type-ahead and keeps it in the console, so one is
    // counted as taken although nobody has read it yet.
    EXPECT_EQ(KeyWaiting(), -1);
    EXPECT_EQ(platform->keysTaken, 1);
    EXPECT_EQ(KeyWaiting(), -1);   // the kept keystroke; "b" stays in the type-ahead
    EXPECT_EQ(platform->keysTaken, 1);
    EXPECT_EQ(platform->keystrokes.size(), 1u);
}

TEST_F(ConsoleTest, KeyWaitingIgnoresBreak) {
    platform->PressBreak();
    EXPECT_EQ(KeyWaiting(), 0);
    platform->keystrokes = {"a"};
    EXPECT_EQ(KeyWaiting(), -1);
    EXPECT_TRUE(platform->BreakPending());
}

TEST_F(ConsoleTest, WaitForKeySleepsUntilKeystroke) {
    int waits = 0;
    // Called each time the console goes to sleep for a key. The first wait brings nothing, the
    // second a break, the third the keystroke that ends the loop; without that last step the test
    // would not return.
    platform->onMoment = [&](TestPlatform& p, Moment moment) {
        if (moment != Moment::WaitKey) return;
        ++waits;
        if (waits == 2) p.PressBreak();   // does not end the wait
        if (waits == 3) p.keystrokes.push_back("k");
    };
    EXPECT_TRUE(Run([] { WaitForKey(); }));
    EXPECT_EQ(waits, 3);
    EXPECT_EQ(platform->keysTaken, 1);
    EXPECT_TRUE(platform->BreakPending());
}

TEST_F(ConsoleTest, WaitForKeyReturnsAtOnceWithKeptKeystrokeOrNoKeyboard) {
    int waits = 0;
    platform->onMoment = [&](TestPlatform&, Moment moment) { waits += moment == Moment::WaitKey; };
    platform->keystrokes = {"a"};
    // Moves "a" from the type-ahead into the console's keeping, which is what lets the following
    // WaitForKey return without sleeping.
    ASSERT_EQ(KeyWaiting(), -1);
    WaitForKey();
    EXPECT_EQ(waits, 0);

    Start(80, 25);
    // Start made a new platform, so the counter has to be attached again.
    platform->onMoment = [&](TestPlatform&, Moment moment) { waits += moment == Moment::WaitKey; };
    // Without a keyboard no keystroke could ever come, and sleeping for one would hang the
    // program.
    platform->keyboardPresent = false;
    WaitForKey();
    EXPECT_EQ(waits, 0);
}

TEST_F(ConsoleTest, BreakIsActedOnByPrintTextAndPrintNumberOnly) {
    const std::function<void()> writers[] = {[] { Print("text"); }, [] { PrintNumber(5); }};
    for (const auto& write : writers) {
        // The break ends the program in each round, so the next writer needs a fresh start.
        Start(80, 25);
        ClearScreen();
        platform->keystrokes = {"a", "b"};
        platform->PressBreak();
        // These never look at it.
        ASSERT_TRUE(Run([] {
            ClearScreen();
            SetColour(15, 1, 3, location::None);
            // Moves the cursor to row 2, where the writer would print; an empty row 2 below shows
            // that the break is acted on before any cell is written.
            PrintLineEnd();
            Beep(location::None);
            KeyWaiting();
        }));
        ASSERT_TRUE(platform->BreakPending());
        EXPECT_FALSE(Run(write));   // the program ended
        EXPECT_FALSE(platform->BreakPending());
        // Acting on the break throws away the waiting type-ahead; "b" was still in it, as
        // KeyWaiting took only "a".
        EXPECT_TRUE(platform->keystrokes.empty());
        EXPECT_TRUE(platform->displayRestored);
        EXPECT_EQ(platform->RowText(2), "");
        EXPECT_EQ(platform->RowText(1), "");
    }
}

// --- Whole runs ---------------------------------------------------------------------

enum class Press { Nothing, BreakOnTone, BreakOnFileRequest, BreakOnKeyWait };

struct RunCase {
    const char* name;
    int columns, rows;
    std::string input;
    // Put into the type-ahead before the run starts.
    std::vector<std::string> keys;
    Press press;
    std::vector<RowExpect> screen;
    int cursorRow, cursorColumn;
    std::size_t tones;
    // Keystrokes thrown away by a break count as taken, too.
    int keysTaken;
    const char* workFile;   // nullptr: not created
    std::size_t keysLeft = 0;   // still in the type-ahead at the end
};

std::string Lines(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

// The trap's texts are printed in the banner's blue, the report in grey because the console is
// reset before it is written. kBanner must be defined above this line, as it is copied when the
// list is built. The report is 24 characters long, so the cursor ends in column 25.
const std::vector<RowExpect> kTrapScreen = {{1, kBanner, kWhiteOnBlue},
                                            {2, "The program caused an Error 62 !", kWhiteOnBlue},
                                            {3, "Press any key to continue...", kWhiteOnBlue},
                                            {5, "Error 62 at pgm-ctr: 881", kGrey}};

// Refusals and the trap end the run before the work file is opened, so those cases expect none.
// The tone count separates the two: a refusal beeps once, the trap not at all. On forty columns
// the 68-character refusal takes rows 2 and 3 and the cursor ends on row 4 instead of 3.
std::vector<RunCase> RunCases() {
    const std::string crlf = "b\r\na\r\nc\r\n";
    // The sort is descending, so neither the input order nor its reverse gives this result.
    const char* sorted = "c\r\nb\r\na\r\n";
    return {
        {"NormalRun", 80, 25, crlf, {}, Press::Nothing, {{1, kBanner, kWhiteOnBlue}}, 2, 1, 0, 0, sorted},
        {"NormalRunFortyColumns", 40, 25, crlf, {}, Press::Nothing, {{1, kBanner, kWhiteOnBlue}}, 2, 1, 0, 0, sorted},
        {"NormalRunFiftyRows", 80, 50, crlf, {}, Press::Nothing, {{1, kBanner, kWhiteOnBlue}}, 2, 1, 0, 0, sorted},
        {"EmptyFileRefusal", 80, 25, "", {}, Press::Nothing,
         {{1, kBanner, kWhiteOnBlue}, {2, "File SUBJ.TXT contains no information!", kWhiteOnBlue}}, 3, 1, 1, 0,
         nullptr},
        {"TooManyLinesRefusal", 80, 25, Lines("\n", 32768), {}, Press::Nothing,
         {{1, kBanner, kWhiteOnBlue}, {2, kTooMany, kWhiteOnBlue}}, 3, 1, 1, 0, nullptr},
        {"TooManyLinesFortyColumns", 40, 25, Lines("\n", 32768), {}, Press::Nothing,
         {{1, kBanner, kWhiteOnBlue}, {2, kTooMany.substr(0, 40), kWhiteOnBlue},
          {3, kTooMany.substr(40), kWhiteOnBlue}},
         4, 1, 1, 0, nullptr},
        {"TrapForLineFeedOnlyLines", 80, 25, "b\na\nc\n", {"x"}, Press::Nothing, kTrapScreen, 5, 25, 0, 1, nullptr},
        {"TrapOnFortyColumns", 40, 25, "b\na\n", {"x"}, Press::Nothing, kTrapScreen, 5, 25, 0, 1, nullptr},
        // No string reference is left for the trap's first text: no trap
        // text, no key wait, the report names the new error.
        {"ErrorInsideTrap", 80, 25, Lines("x\r\n", 31000), {"x"}, Press::Nothing,
         {{1, kBanner, kWhiteOnBlue}, {3, "Error 14 at pgm-ctr: 1221", kGrey}}, 3, 26, 0, 0, nullptr, 1},
        {"BreakDuringBeepEndsBeforeMessage", 80, 25, "", {}, Press::BreakOnTone, {{1, kBanner, kWhiteOnBlue}}, 2,
         1, 1, 0, nullptr},
        {"BreakDuringPassesHasNoEffect", 80, 25, crlf, {}, Press::BreakOnFileRequest,
         {{1, kBanner, kWhiteOnBlue}}, 2, 1, 0, 0, sorted},
        // Pending when the trap starts: its first text ends the program and
        // the waiting keystrokes are thrown away.
        {"BreakDuringPassesEndsTrap", 80, 25, "b\na\nc\n", {"x", "y"}, Press::BreakOnFileRequest,
         {{1, kBanner, kWhiteOnBlue}}, 2, 1, 0, 2, nullptr},
        {"BreakDuringKeyWaitDoesNothing", 80, 25, "b\na\nc\n", {}, Press::BreakOnKeyWait, kTrapScreen, 5, 25, 0, 1,
         nullptr},
    };
}

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class ProgramScreen : public ::testing::TestWithParam<RunCase> {};

TEST_P(ProgramScreen, LeavesScreenCursorAndFiles) {
    const RunCase& c = GetParam();
    TestPlatform platform(c.columns, c.rows);
    // The one file present at the start; a SUBJ.WRK found afterwards was made by the run.
    platform.fs.files["SUBJ.TXT"].bytes.assign(c.input.begin(), c.input.end());
    platform.keystrokes.assign(c.keys.begin(), c.keys.end());
    bool hiddenWhileWriting = true;
    int keyWaits = 0;
    platform.onMoment = [&](TestPlatform& p, Moment moment) {
        // Accumulates with &=, so a single cell written while the cursor shows fails the run.
        // Cells written after the display is restored do not count.
        if (moment == Moment::PutCell && !p.displayRestored) hiddenWhileWriting &= p.cursorHidden;
        if (moment == Moment::PlayTone && c.press == Press::BreakOnTone) p.PressBreak();
        if (moment == Moment::FileRequest && c.press == Press::BreakOnFileRequest) p.PressBreak();
        if (moment == Moment::WaitKey) {
            // The trap waits with its texts shown and the report not yet written.
            EXPECT_EQ(p.RowText(3), "Press any key to continue...");
            EXPECT_EQ(p.RowText(5), "");
            // First wait: the counter becomes 1 and the break is pressed. Second wait: it becomes
            // 2, so the next line supplies the key. The trap can go on only if the break did not
            // end its wait. In other cases the counter stays 0.
            if (c.press == Press::BreakOnKeyWait && ++keyWaits == 1) p.PressBreak();
            if (c.press == Press::BreakOnKeyWait && keyWaits == 2) p.keystrokes.push_back("k");
        }
    };
    // The status is 0 for refusals and errors as well, so the outcome has to be read from the
    // screen, the tones and the files.
    EXPECT_EQ(RunProgram(platform), 0);
    ExpectScreen(platform, c.columns, c.rows, c.screen);
    EXPECT_EQ(platform.cursorRow, c.cursorRow);
    EXPECT_EQ(platform.cursorColumn, c.cursorColumn);
    EXPECT_TRUE(hiddenWhileWriting);
    EXPECT_TRUE(platform.displayRestored);
    EXPECT_FALSE(platform.cursorHidden);
    EXPECT_EQ(platform.tones.size(), c.tones);
    EXPECT_EQ(platform.keysTaken, c.keysTaken);
    EXPECT_EQ(platform.keystrokes.size(), c.keysLeft);
    auto work = platform.fs.files.find("SUBJ.WRK");
    if (c.workFile == nullptr) {
        EXPECT_EQ(work, platform.fs.files.end());
    } else {
        // Must stop the test on failure, because the next line reads through the iterator.
        ASSERT_NE(work, platform.fs.files.end());
        EXPECT_EQ(std::string(work->second.bytes.begin(), work->second.bytes.end()), c.workFile);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramScreen, ::testing::ValuesIn(RunCases()),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ProgramBreak, AtStartEndsBeforeTouchingScreenOrFiles) {
    TestPlatform platform;
    // Fills the screen with a character and colour the program does not use here, so that even a
    // cleared cell would be noticed.
    for (auto& cell : platform.screen.cells) cell = test::Cell{'Z', 0x4E};
    platform.fs.files["SUBJ.TXT"].bytes = {'a', '\r', '\n'};
    platform.keystrokes = {"a"};
    // The break is already pending when the driver starts. Its first statement looks for it, ahead
    // of ClearScreen and the passes, yet the end steps still run and restore the display.
    platform.PressBreak();
    EXPECT_EQ(RunProgram(platform), 0);
    for (int row = 1; row <= 25; ++row) {
        EXPECT_EQ(platform.Row(row), std::string(80, 'Z'));
        // The last column stands for the row's colour; the characters are compared in full above.
        EXPECT_EQ(platform.AttributeAt(row, 80), 0x4E);
    }
    EXPECT_EQ(platform.fs.files.count("SUBJ.WRK"), 0u);
    EXPECT_TRUE(platform.keystrokes.empty());
    EXPECT_FALSE(platform.BreakPending());
    EXPECT_TRUE(platform.displayRestored);
}

}  // namespace
}  // namespace subjsort
