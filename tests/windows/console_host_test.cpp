// console_host_test.cpp - the Windows host in a real console: cells, cursor, modes, input records, Ctrl+C.
//
// These need a console of their own, which a test runner with redirected
// output does not give: there they are skipped. The Linux-side tests run
// them under Wine in a terminal, where they have one.
#include <gtest/gtest.h>

#include <thread>

#include "platform/hosted/Glyphs.h"
#include "platform/win32/Machine.h"

namespace subjsort {
namespace {

HANDLE OpenConsole(const wchar_t* name) {
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

INPUT_RECORD Key(bool down, WORD key, wchar_t character, WORD repeats = 1) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    record.Event.KeyEvent.wRepeatCount = repeats;
    record.Event.KeyEvent.wVirtualKeyCode = key;
    record.Event.KeyEvent.uChar.UnicodeChar = character;
    return record;
}

class WindowsConsoleHost : public ::testing::Test {
protected:
    void SetUp() override {
        output = OpenConsole(L"CONOUT$");
        input = OpenConsole(L"CONIN$");
        CONSOLE_SCREEN_BUFFER_INFO facts{};
        if (output == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE ||
            !GetConsoleScreenBufferInfo(output, &facts))
            GTEST_SKIP() << "no console here";
        window = facts.srWindow;
        FlushConsoleInputBuffer(input);
        // A mode and a cursor of the test's own, to see them given back.
        ASSERT_TRUE(GetConsoleMode(input, &foundMode));
        ASSERT_TRUE(GetConsoleCursorInfo(output, &foundCursor));
        ASSERT_TRUE(SetConsoleMode(input, inputMode));
        ASSERT_TRUE(SetConsoleCursorInfo(output, &cursor));
    }
    void TearDown() override {
        if (input != INVALID_HANDLE_VALUE) SetConsoleMode(input, foundMode);
        if (output != INVALID_HANDLE_VALUE) SetConsoleCursorInfo(output, &foundCursor);
        if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
        if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
    }
    void Send(const std::vector<INPUT_RECORD>& records) {
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &written));
        ASSERT_EQ(written, records.size());
    }
    // The cell at the window's row and column (from 1).
    CHAR_INFO CellAt(int row, int column) {
        CHAR_INFO cell{};
        SMALL_RECT area{static_cast<SHORT>(window.Left + column - 1), static_cast<SHORT>(window.Top + row - 1),
                        static_cast<SHORT>(window.Left + column - 1), static_cast<SHORT>(window.Top + row - 1)};
        ReadConsoleOutputW(output, &cell, COORD{1, 1}, COORD{0, 0}, &area);
        return cell;
    }
    // The input mode and the cursor's shape are the test's own again, the
    // cursor shown.
    void ExpectConsoleGivenBack() {
        DWORD mode = 0;
        ASSERT_TRUE(GetConsoleMode(input, &mode));
        EXPECT_EQ(mode, inputMode);
        CONSOLE_CURSOR_INFO shape{};
        ASSERT_TRUE(GetConsoleCursorInfo(output, &shape));
        EXPECT_EQ(shape.bVisible, cursor.bVisible);
        EXPECT_EQ(shape.dwSize, cursor.dwSize);
    }

    HANDLE output = INVALID_HANDLE_VALUE;
    HANDLE input = INVALID_HANDLE_VALUE;
    SMALL_RECT window{};
    // Line input with echo, as a shell leaves it, and a half-height cursor.
    DWORD inputMode = ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_MOUSE_INPUT |
                      ENABLE_INSERT_MODE | ENABLE_EXTENDED_FLAGS;
    CONSOLE_CURSOR_INFO cursor{50, TRUE};
    DWORD foundMode = 0;
    CONSOLE_CURSOR_INFO foundCursor{};
};

// The window is the screen; every byte goes out as its glyph with its
// attribute, at its place; cells never written stay as they were.
TEST_F(WindowsConsoleHost, CellsGoOutAsGlyphsWithTheirAttributes) {
    CHAR_INFO mark{};
    mark.Char.UnicodeChar = L'#';
    mark.Attributes = 0x4E;
    SMALL_RECT corner{static_cast<SHORT>(window.Left + 79), static_cast<SHORT>(window.Top + 24),
                      static_cast<SHORT>(window.Left + 79), static_cast<SHORT>(window.Top + 24)};
    ASSERT_TRUE(WriteConsoleOutputW(output, &mark, COORD{1, 1}, COORD{0, 0}, &corner));

    WindowsPlatform platform;
    EXPECT_EQ(platform.ScreenColumns(), window.Right - window.Left + 1);
    EXPECT_EQ(platform.ScreenRows(), window.Bottom - window.Top + 1);
    ASSERT_GE(platform.ScreenColumns(), 80);
    ASSERT_GE(platform.ScreenRows(), 25);
    for (int byte = 0; byte < 256; ++byte)
        platform.PutCell(1 + byte / 64, 1 + byte % 64, static_cast<std::uint8_t>(byte),
                         static_cast<std::uint8_t>(255 - byte));
    platform.SetCursor(10, 5);   // the changes reach the console here
    for (int byte = 0; byte < 256; ++byte) {
        CHAR_INFO cell = CellAt(1 + byte / 64, 1 + byte % 64);
        EXPECT_EQ(cell.Char.UnicodeChar, hosted::kCodePage437[byte]) << "byte " << byte;
        EXPECT_EQ(cell.Attributes & 0xFF, 255 - byte) << "byte " << byte;
    }
    EXPECT_EQ(hosted::kCodePage437[0xB0], 0x2591);   // light shade
    EXPECT_EQ(hosted::kCodePage437[0x01], 0x263A);   // white smiling face
    CHAR_INFO untouched = CellAt(25, 80);
    EXPECT_EQ(untouched.Char.UnicodeChar, L'#');
    EXPECT_EQ(untouched.Attributes & 0xFF, 0x4E);

    // Scrolled up, rows move and the bottom one of the rectangle is blank.
    platform.ScrollUp(1, 1, 4, 64, 0x17);
    platform.SetCursor(10, 5);
    EXPECT_EQ(CellAt(1, 2).Char.UnicodeChar, hosted::kCodePage437[65]);
    EXPECT_EQ(CellAt(4, 1).Char.UnicodeChar, L' ');
    EXPECT_EQ(CellAt(4, 1).Attributes & 0xFF, 0x17);
    platform.Finish();
}

// The cursor is hidden while the program asks, shown at its last place
// when the display is restored, and its shape and the modes are given back.
TEST_F(WindowsConsoleHost, CursorAndModesAreGivenBack) {
    {
        WindowsPlatform platform;
        platform.HideCursor();
        DWORD during = 0;
        ASSERT_TRUE(GetConsoleMode(input, &during));
        EXPECT_EQ(during, DWORD(ENABLE_PROCESSED_INPUT | ENABLE_EXTENDED_FLAGS));   // no line, no echo
        CONSOLE_CURSOR_INFO hidden{};
        ASSERT_TRUE(GetConsoleCursorInfo(output, &hidden));
        EXPECT_FALSE(hidden.bVisible);
        platform.SetCursor(3, 7);
        CONSOLE_SCREEN_BUFFER_INFO facts{};
        ASSERT_TRUE(GetConsoleScreenBufferInfo(output, &facts));
        EXPECT_EQ(facts.dwCursorPosition.X, window.Left + 6);
        EXPECT_EQ(facts.dwCursorPosition.Y, window.Top + 2);
        platform.RestoreDisplay();
        CONSOLE_CURSOR_INFO shown{};
        ASSERT_TRUE(GetConsoleCursorInfo(output, &shown));
        EXPECT_TRUE(shown.bVisible);
        platform.HideCursor();
        platform.Finish();
    }
    ExpectConsoleGivenBack();
}

// Records that are no keystroke are passed over; a key held down counts
// as often as it repeats.
TEST_F(WindowsConsoleHost, KeystrokesAreTheKeyRecordsAPcWouldKeep) {
    WindowsPlatform platform;
    ASSERT_TRUE(platform.KeyboardPresent());
    EXPECT_FALSE(platform.TakeKeystroke());
    INPUT_RECORD focus{};
    focus.EventType = FOCUS_EVENT;
    Send({Key(true, VK_SHIFT, 0), focus, Key(false, 'A', L'a'), Key(true, VK_F1, 0, 2), Key(true, VK_CONTROL, 0),
          Key(true, 'X', L'x')});
    EXPECT_TRUE(platform.TakeKeystroke());    // F1
    EXPECT_TRUE(platform.TakeKeystroke());    // F1 again, held down
    EXPECT_TRUE(platform.TakeKeystroke());    // x
    EXPECT_FALSE(platform.TakeKeystroke());
    DWORD left = 99;
    ASSERT_TRUE(GetNumberOfConsoleInputEvents(input, &left));
    EXPECT_EQ(left, 0u);
    platform.Finish();
}

// The wait ends when a keystroke arrives, not on records that are none,
// and leaves the keystroke to be taken.
TEST_F(WindowsConsoleHost, KeyWaitEndsOnAKeystrokeOnly) {
    WindowsPlatform platform;
    ASSERT_TRUE(platform.KeyboardPresent());
    volatile LONG sentKey = 0;
    std::thread typist([&] {
        Sleep(150);
        Send({Key(true, VK_SHIFT, 0), Key(true, VK_MENU, 0), Key(false, VK_SHIFT, 0)});
        Sleep(150);
        InterlockedExchange(&sentKey, 1);
        Send({Key(true, 'K', L'k')});
    });
    platform.WaitForKeystroke();
    EXPECT_EQ(sentKey, 1);
    typist.join();
    EXPECT_TRUE(platform.TakeKeystroke());
    EXPECT_FALSE(platform.TakeKeystroke());
    platform.Finish();
}

// Ctrl+C only sets the break flag: the program goes on.
TEST_F(WindowsConsoleHost, CtrlCSetsTheBreakFlagOnly) {
    WindowsPlatform platform;
    EXPECT_FALSE(platform.BreakPending());
    ASSERT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    for (int wait = 0; wait < 200 && !platform.BreakPending(); ++wait) Sleep(10);
    EXPECT_TRUE(platform.BreakPending());
    platform.ClearBreak();
    EXPECT_FALSE(platform.BreakPending());
    platform.Finish();
}

// Ctrl+Break, which neither a terminal nor Wine can send, is the break key
// as Ctrl+C is.
TEST_F(WindowsConsoleHost, CtrlBreakSetsTheBreakFlagOnly) {
    WindowsPlatform platform;
    EXPECT_FALSE(platform.BreakPending());
    EXPECT_TRUE(WindowsPlatform::OnConsoleEvent(CTRL_BREAK_EVENT));
    EXPECT_TRUE(platform.BreakPending());
    platform.ClearBreak();
    platform.Finish();
}

// Closing the window ends the program at once with status 0, and the
// console it shares with others is given back as it was.
TEST_F(WindowsConsoleHost, ClosingTheWindowEndsTheProgramWithTheConsoleGivenBack) {
    EXPECT_EXIT(
        {
            WindowsPlatform platform;
            platform.HideCursor();
            WindowsPlatform::OnConsoleEvent(CTRL_CLOSE_EVENT);
            std::exit(3);   // not reached
        },
        ::testing::ExitedWithCode(0), "");
    ExpectConsoleGivenBack();
}

// A crash still gives the console back, then takes its course.
TEST_F(WindowsConsoleHost, ACrashGivesTheConsoleBack) {
    EXPECT_EXIT(
        {
            WindowsPlatform platform;
            platform.HideCursor();
            RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
        },
        [](int status) { return static_cast<DWORD>(status) == EXCEPTION_ACCESS_VIOLATION; }, "");
    ExpectConsoleGivenBack();
}

}  // namespace
}  // namespace subjsort
