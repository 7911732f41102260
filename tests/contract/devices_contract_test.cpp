// devices_contract_test.cpp - small tables of display, keyboard, clock and memory cases every host must meet.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "contract/ContractHost.h"

namespace subjsort::contract {

namespace {

// One case of a device: what it does on the host's platform and checks.
struct DeviceCase {
    // Becomes the tail of the generated test's name, so it keeps to letters, digits and
    // underscores and must be unique within its table.
    const char* name;
    // The host is passed beside its platform because a case acts through Platform but looks at the
    // screen, or takes the keyboard away, through the host.
    std::function<void(ContractHost&, Platform&)> run;
};

using Shown = ContractHost::Shown;

// Reads the cell back through the host, so a put is checked against what the screen holds and not
// against Platform's own word. The cast matters where char is signed: 0xDB would otherwise compare
// as a negative number and not as 219.
void ExpectCell(ContractHost& host, int row, int column, char character, std::uint8_t attribute) {
    Shown shown = host.CellAt(row, column);
    EXPECT_EQ(shown.character, static_cast<std::uint8_t>(character)) << "row " << row << " column " << column;
    EXPECT_EQ(shown.attribute, attribute) << "row " << row << " column " << column;
}

// Puts a distinct cell (its row's letter, its column's attribute) in every
// place of the rectangle.
void Fill(Platform& machine, int top, int left, int bottom, int right) {
    // Places count from 1, so row 3, column 5 gets 'C' with attribute 5. A cell found in the wrong
    // place thus tells which row and column it came from.
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column)
            machine.PutCell(row, column, static_cast<std::uint8_t>('A' + row - 1), static_cast<std::uint8_t>(column));
}

const std::vector<DeviceCase> kDisplayCases = {
    {"text_screen_of_80_by_25",
     [](ContractHost&, Platform& m) {
         EXPECT_EQ(m.ScreenColumns(), 80);
         EXPECT_EQ(m.ScreenRows(), 25);
         EXPECT_FALSE(m.GraphicsMode());
         EXPECT_FALSE(m.TwoColourGraphicsMode());
     }},
    {"cells_land_where_put_corners_included",
     [](ContractHost& h, Platform& m) {
         m.ScreenColumns();
         m.PutCell(1, 1, 'a', 0x1E);
         // The far corner tells rows from columns: taken the wrong way round, it would ask for row
         // 80 of a screen with 25.
         m.PutCell(25, 80, 'z', 0x4F);
         m.PutCell(12, 40, 0xDB, 0x87);
         ExpectCell(h, 1, 1, 'a', 0x1E);
         ExpectCell(h, 25, 80, 'z', 0x4F);
         ExpectCell(h, 12, 40, static_cast<char>(0xDB), 0x87);
         m.PutCell(1, 1, 'b', 0x07);
         ExpectCell(h, 1, 1, 'b', 0x07);
     }},
    {"scroll_moves_the_rectangle_up_and_blanks_its_bottom",
     [](ContractHost& h, Platform& m) {
         m.ScreenColumns();
         // The filled area is larger than the rectangle scrolled next (rows 2 to 5, columns 3 to
         // 6), so there are known cells on every side to show a scroll that reaches too far.
         Fill(m, 1, 1, 6, 8);
         m.ScrollUp(2, 3, 5, 6, 0x70);
         // Each row now holds the one below it: row 2 has the 'C' that Fill put in row 3, which is
         // 'A' + 2. Row 5 is left out because it had nothing inside the rectangle to take and is
         // blanked.
         for (int row = 2; row <= 4; ++row)
             for (int column = 3; column <= 6; ++column)
                 ExpectCell(h, row, column, static_cast<char>('A' + row), static_cast<std::uint8_t>(column));
         for (int column = 3; column <= 6; ++column) ExpectCell(h, 5, column, ' ', 0x70);
         // Outside the rectangle nothing moves.
         ExpectCell(h, 1, 3, 'A', 3);
         ExpectCell(h, 6, 3, 'F', 3);
         // Columns 2 and 7 touch the rectangle's sides. A scroll that moved whole lines would
         // leave row 4's 'D' here.
         ExpectCell(h, 3, 2, 'C', 2);
         ExpectCell(h, 3, 7, 'C', 7);
     }},
    {"scroll_of_one_row_only_blanks_it",
     [](ContractHost& h, Platform& m) {
         m.ScreenColumns();
         Fill(m, 1, 1, 3, 3);
         // Top and bottom are the same row, so there is nothing to move. Row 3's 'C' must not be
         // drawn up into row 2.
         m.ScrollUp(2, 1, 2, 3, 0x17);
         for (int column = 1; column <= 3; ++column) {
             ExpectCell(h, 1, column, 'A', static_cast<std::uint8_t>(column));
             ExpectCell(h, 2, column, ' ', 0x17);
             ExpectCell(h, 3, column, 'C', static_cast<std::uint8_t>(column));
         }
     }},
    {"whole_screen_scroll",
     [](ContractHost& h, Platform& m) {
         m.ScreenColumns();
         m.PutCell(2, 1, 'x', 0x1F);
         m.PutCell(25, 80, 'y', 0x2F);
         m.ScrollUp(1, 1, 25, 80, 0x07);
         ExpectCell(h, 1, 1, 'x', 0x1F);
         ExpectCell(h, 24, 80, 'y', 0x2F);
         ExpectCell(h, 25, 80, ' ', 0x07);
     }},
};

const std::vector<DeviceCase> kKeyboardCases = {
    {"no_keyboard_gives_no_key_and_no_wait",
     [](ContractHost& h, Platform& m) {
         // Comes before any request to the platform, so every answer below is given without a
         // keyboard.
         h.RemoveKeyboard();
         EXPECT_FALSE(m.KeyboardPresent());
         EXPECT_FALSE(m.TakeKeystroke());
         m.WaitForKeystroke();   // returns at once: the test would hang otherwise
         EXPECT_FALSE(m.BreakPending());
         m.ClearBreak();
         EXPECT_FALSE(m.BreakPending());
     }},
};

// Ticks waited, one WaitForTickAfter at a time, until the tone is over.
int TicksUntilQuiet(Platform& m) {
    // The limit of 100 ends the loop for a tone that never stops; the 100 returned then fails the
    // callers' upper bounds of 3 and 7.
    int waited = 0;
    while (m.TonePlaying() && waited < 100) {
        m.WaitForTickAfter(m.Ticks());
        ++waited;
    }
    return waited;
}

const std::vector<DeviceCase> kClockCases = {
    {"waiting_for_the_next_tick",
     [](ContractHost&, Platform& m) {
         std::uint32_t before = m.Ticks();
         m.WaitForTickAfter(before);
         std::uint32_t after = m.Ticks();
         // Only a difference is asked for, not a larger number, because the 32-bit count may wrap.
         // The unsigned subtraction below still holds then: from 0xFFFFFFFF to 0 is 1.
         EXPECT_NE(after, before);
         EXPECT_LE(after - before, 2u);   // the next tick, not a later one (give or take one on a busy machine)
     }},
    {"tone_lasts_its_periods",
     [](ContractHost&, Platform& m) {
         // 64 periods of 2048 timer cycles: two ticks.
         m.PlayTone(1193, 64, 0);
         EXPECT_TRUE(m.TonePlaying());
         int waited = TicksUntilQuiet(m);
         // 64 times 2048 is 131072 cycles, two ticks of 65536. The third wait allowed leaves room
         // for a tone that starts between two ticks.
         EXPECT_GE(waited, 2);
         EXPECT_LE(waited, 3);
     }},
    {"tones_played_together_sound_one_after_another",
     [](ContractHost&, Platform& m) {
         m.PlayTone(1193, 64, 0);
         m.PlayTone(0, 0, 64);   // a pause
         m.PlayTone(1491, 64, 0);
         int waited = TicksUntilQuiet(m);
         // Three pieces of two ticks each make six, with one to spare. If a later call replaced
         // the tone before it, about two would be counted.
         EXPECT_GE(waited, 6);
         EXPECT_LE(waited, 7);
     }},
    {"silence_ends_the_tone",
     [](ContractHost&, Platform& m) {
         // 320 periods last ten ticks, so the tone cannot have run out by itself before
         // SilenceSpeaker is called.
         m.PlayTone(1193, 320, 0);
         EXPECT_TRUE(m.TonePlaying());
         m.SilenceSpeaker();
         EXPECT_FALSE(m.TonePlaying());
     }},
};

const std::vector<DeviceCase> kMemoryCases = {
    {"blocks_are_aligned_apart_and_writable",
     [](ContractHost&, Platform& m) {
         // 1 and 100 are not multiples of 16, so the block after them shows whether alignment is
         // kept; 70000 does not fit in 16 bits.
         const std::uint32_t sizes[] = {1, 16, 100, 4096, 70000};
         std::vector<std::pair<std::uint8_t*, std::uint32_t>> blocks;
         for (std::uint32_t size : sizes) {
             auto* block = static_cast<std::uint8_t*>(m.TakeMemory(size));
             ASSERT_NE(block, nullptr) << size;
             EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u) << size;
             // The low bytes of the five sizes all differ (1, 16, 100, 0 and 112), and every block
             // is filled before any is checked, so an overlap shows as another block's value.
             std::memset(block, static_cast<int>(size & 0xFF), size);
             blocks.emplace_back(block, size);
         }
         for (auto& [block, size] : blocks) {
             for (std::uint32_t i = 0; i < size; ++i) {
                 if (block[i] != static_cast<std::uint8_t>(size & 0xFF)) {
                     ADD_FAILURE() << "a block of " << size << " bytes was overwritten at " << i;
                     // One report for each damaged block is enough; an overlap could otherwise
                     // print thousands.
                     break;
                 }
             }
         }
         for (auto& [block, size] : blocks) m.GiveMemory(block, size);
     }},
    {"memory_given_back_can_be_taken_again",
     [](ContractHost&, Platform& m) {
         void* first = m.TakeMemory(8192);
         ASSERT_NE(first, nullptr);
         m.GiveMemory(first, 8192);
         void* again = m.TakeMemory(8192);
         ASSERT_NE(again, nullptr);
         // Writes the last byte of the block, to show that all 8192 bytes can be used again.
         static_cast<std::uint8_t*>(again)[8191] = 1;
         m.PrepareMemory(again, 8192);
         m.GiveMemory(again, 8192);
     }},
    {"more_than_free_memory_is_refused",
     [](ContractHost&, Platform& m) {
         // This size is 16 short of 2 to the 32nd, so a sum that adds 16 or more in 32 bits wraps
         // to a small number and would seem to fit.
         EXPECT_EQ(m.TakeMemory(0xFFFFFFF0u), nullptr);
         void* small = m.TakeMemory(64);   // a refusal leaves memory usable
         ASSERT_NE(small, nullptr);
         m.GiveMemory(small, 64);
     }},
};

// Named in a test's parameters by its name alone.
void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.name; }

// The parameter holds the host's name and not a host, so each test can make one of its own.
class DeviceContract : public ::testing::TestWithParam<std::tuple<std::string, DeviceCase>> {};

TEST_P(DeviceContract, MeetsTheCase) {
    const auto& [hostName, c] = GetParam();
    // The host must outlive the run, since Machine returns a reference. Making it anew keeps a
    // removed keyboard or a filled screen out of the next case.
    std::unique_ptr<ContractHost> host = MakeContractHost(hostName);
    c.run(*host, host->Machine());
}

std::string Named(const ::testing::TestParamInfo<DeviceContract::ParamType>& param) {
    return std::get<0>(param.param) + "_" + std::get<1>(param.param).name;
}

// GoogleTest evaluates these generators in InitGoogleTest, after static initialisation, so hosts
// registered from other source files are already listed. Combine pairs every host with every case:
// two hosts and these five cases make ten tests.
INSTANTIATE_TEST_SUITE_P(Display, DeviceContract,
                         ::testing::Combine(::testing::ValuesIn(ContractHostNames()), ::testing::ValuesIn(kDisplayCases)),
                         Named);
INSTANTIATE_TEST_SUITE_P(Keyboard, DeviceContract,
                         ::testing::Combine(::testing::ValuesIn(ContractHostNames()), ::testing::ValuesIn(kKeyboardCases)),
                         Named);
INSTANTIATE_TEST_SUITE_P(Clock, DeviceContract,
                         ::testing::Combine(::testing::ValuesIn(ContractHostNames()), ::testing::ValuesIn(kClockCases)),
                         Named);
INSTANTIATE_TEST_SUITE_P(Memory, DeviceContract,
                         ::testing::Combine(::testing::ValuesIn(ContractHostNames()), ::testing::ValuesIn(kMemoryCases)),
                         Named);

}  // namespace

}  // namespace subjsort::contract
