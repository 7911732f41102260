// cpu_forms_test.cpp - every processor routine the target chose (services/cpu/Cpu.h) against its plain form, a table of cases a routine.
//
// On x86-64 the chosen forms are the vector and builtin ones; in the i386
// build (-m32 -march=i386) they are the processor's own instructions, the
// forms the DOS program runs. Each case is run through both forms and the
// results, and everything the routine may write, must be the same; where a
// result is known beforehand it is checked too, so that the plain form
// cannot drift either.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "services/cpu/Cpu.h"

namespace subjsort {
namespace {

// Bytes drawn from a few values only, so that the searched values come up
// often, next to each other and at both ends of a block.
std::vector<std::uint8_t> Sample(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    const std::uint8_t values[] = {13, 26, 10, 0, 255, 'a'};
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = values[random() % sizeof values];
    return bytes;
}

TEST(CpuForms, LowestSetBit) {
    struct Case {
        unsigned value;
        int expected;
    };
    std::vector<Case> cases;
    for (int bit = 0; bit < 32; ++bit) {
        cases.push_back({1u << bit, bit});
        cases.push_back({0x80000000u | (1u << bit), bit});
        cases.push_back({0xFFFFFFFFu << bit, bit});
    }
    for (const Case& c : cases) {
        EXPECT_EQ(cpu::LowestSetBit(c.value), c.expected) << std::hex << c.value;
        EXPECT_EQ(cpu::plain::LowestSetBit(c.value), c.expected) << std::hex << c.value;
    }
}

TEST(CpuForms, BigEndian64) {
    struct Case {
        std::uint8_t bytes[8];
        std::uint64_t expected;
    };
    const Case cases[] = {
        {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}, 0x0123456789ABCDEFull},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ~0ull},
        {{0x80, 0, 0, 0, 0, 0, 0, 0x01}, 0x8000000000000001ull},
        {{0, 0, 0, 0x80, 0x01, 0, 0, 0}, 0x0000008001000000ull},   // the halves' border
        {{'S', 'U', 'B', 'J', ' ', 't', 'x', 't'}, 0x5355424A20747874ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cpu::BigEndian64(c.bytes), c.expected) << std::hex << c.expected;
        EXPECT_EQ(cpu::plain::BigEndian64(c.bytes), c.expected) << std::hex << c.expected;
    }
    // And at every offset of random bytes, the two forms alike.
    const std::vector<std::uint8_t> bytes = Sample(64, 9);
    for (std::size_t at = 0; at + 8 <= bytes.size(); ++at)
        EXPECT_EQ(cpu::BigEndian64(&bytes[at]), cpu::plain::BigEndian64(&bytes[at])) << "at " << at;
    // The six-byte form: the same number with its last two bytes clear.
    for (const Case& c : cases) {
        EXPECT_EQ(cpu::BigEndian48(c.bytes), c.expected & ~0xFFFFull) << std::hex << c.expected;
        EXPECT_EQ(cpu::plain::BigEndian48(c.bytes), c.expected & ~0xFFFFull) << std::hex << c.expected;
    }
}

TEST(CpuForms, ByteOf64) {
    // One form on every target; byte 0 is the most significant, whatever the
    // order in memory.
    const std::uint8_t bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    const std::uint64_t value = 0x0123456789ABCDEFull;
    for (int index = 0; index < 8; ++index) EXPECT_EQ(cpu::ByteOf64(&value, index), bytes[index]) << index;
}

TEST(CpuForms, CopyBytes) {
    struct Case {
        std::uint32_t count;
        std::uint32_t sourceAt;
        std::uint32_t targetAt;
    };
    const Case cases[] = {{0, 0, 0},  {1, 0, 0},  {2, 1, 3},  {3, 3, 1},    {4, 0, 0},    {5, 1, 2},
                          {7, 2, 2},  {8, 0, 5},  {31, 3, 0}, {64, 1, 1},   {1000, 0, 3}, {1001, 3, 0},
                          {1002, 2, 1}, {1003, 1, 2}};
    const std::vector<std::uint8_t> source = Sample(1100, 5);
    for (const Case& c : cases) {
        // Guard bytes on both sides of the target must stay as they were.
        std::vector<std::uint8_t> chosen(1100, 0xA5), plain(1100, 0xA5);
        cpu::CopyBytes(&chosen[c.targetAt + 8], &source[c.sourceAt], c.count);
        cpu::plain::CopyBytes(&plain[c.targetAt + 8], &source[c.sourceAt], c.count);
        EXPECT_EQ(chosen, plain) << c.count << " bytes from " << c.sourceAt << " to " << c.targetAt;
        EXPECT_EQ(0, std::memcmp(&plain[c.targetAt + 8], &source[c.sourceAt], c.count));
    }
}

TEST(CpuForms, ScanForByte) {
    struct Case {
        std::uint32_t from;
        std::uint32_t length;
        std::uint8_t value;
    };
    std::vector<Case> cases;
    for (std::uint32_t from : {0u, 1u, 5u, 63u})
        for (std::uint32_t length : {0u, 1u, 2u, 3u, 15u, 16u, 17u, 200u})
            for (std::uint8_t value : {std::uint8_t{13}, std::uint8_t{26}, std::uint8_t{'z'}, std::uint8_t{0}})
                cases.push_back({from, length, value});
    const std::vector<std::uint8_t> bytes = Sample(300, 6);
    for (const Case& c : cases) {
        const std::uint8_t* from = &bytes[c.from];
        const std::uint8_t* end = from + c.length;
        const std::uint8_t* found = cpu::ScanForByte(from, end, c.value);
        EXPECT_EQ(found, cpu::plain::ScanForByte(from, end, c.value))
            << "from " << c.from << ", " << c.length << " bytes, value " << int{c.value};
        EXPECT_TRUE(found == end || *found == c.value);
    }
}

TEST(CpuForms, FirstWordBelow32OrAbove159) {
    // Words of bytes 32..159 only, with one byte below 32 or above 159 put
    // at each place of each word in turn, for every count of words.
    const std::uint8_t outside[] = {0, 10, 13, 26, 31, 160, 200, 255};
    const std::uint8_t inside[] = {32, 'a', 127, 128, 159};
    for (std::uint32_t words = 0; words <= 13; ++words) {
        for (int at = -1; at < static_cast<int>(4 * words); ++at) {
            for (std::uint8_t odd : outside) {
                std::vector<std::uint8_t> bytes(4 * 14);
                for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = inside[k % sizeof inside];
                bytes[4 * words] = 0;   // a word past the end, which must not be seen
                if (at >= 0) bytes[static_cast<std::size_t>(at)] = odd;
                const std::uint8_t* expected = bytes.data() + (at >= 0 ? at / 4 * 4 : 4 * words);
                EXPECT_EQ(cpu::FirstWordBelow32OrAbove159(bytes.data(), words), expected)
                    << words << " words, byte " << int{odd} << " at " << at;
                EXPECT_EQ(cpu::plain::FirstWordBelow32OrAbove159(bytes.data(), words), expected)
                    << words << " words, byte " << int{odd} << " at " << at;
            }
        }
    }
}

TEST(CpuForms, CountByScan) {
    struct Case {
        std::uint32_t length;
        std::uint8_t value;
    };
    std::vector<Case> cases;
    // Lengths that end on a match and just past one, and none at all.
    for (std::uint32_t length : {0u, 1u, 2u, 7u, 64u, 999u, 1000u})
        for (std::uint8_t value : {std::uint8_t{10}, std::uint8_t{26}, std::uint8_t{'z'}}) cases.push_back({length, value});
    const std::vector<std::uint8_t> bytes = Sample(1000, 3);
    for (const Case& c : cases) {
        std::uint32_t expected = 0;
        for (std::uint32_t i = 0; i < c.length; ++i) expected += bytes[i] == c.value ? 1u : 0u;
        EXPECT_EQ(cpu::CountByScan(bytes.data(), c.length, c.value), expected) << c.length << " bytes";
        EXPECT_EQ(cpu::plain::CountByScan(bytes.data(), c.length, c.value), expected) << c.length << " bytes";
    }
    const std::vector<std::uint8_t> same(300, 10);   // a match at every byte
    EXPECT_EQ(cpu::CountByScan(same.data(), 300, 10), 300u);
    EXPECT_EQ(cpu::CountByScan(same.data(), 300, 13), 0u);
}

TEST(CpuForms, CountBelow32InWords) {
    // Runs of letters with the counted value, another byte below 32 or one
    // above 159 put at each place of each word in turn, alone and beside a
    // second match; in front of them a few words of Sample's mix, for every
    // count of words and every alignment. The word past the end is all
    // matches, which must not be counted.
    const std::uint8_t others[] = {10, 13, 0, 9, 200};
    const std::vector<std::uint8_t> mix = Sample(64, 4);
    for (std::uint8_t value : {std::uint8_t{10}, std::uint8_t{0}}) {
        for (std::uint32_t misalign = 0; misalign < 4; ++misalign) {
            for (std::uint32_t words = 0; words <= 13; ++words) {
                for (int at = -1; at < static_cast<int>(4 * words); ++at) {
                    for (std::uint8_t odd : others) {
                        for (bool pair : {false, true}) {
                            std::vector<std::uint8_t> buffer(4 * 24 + 4, 'a');
                            std::uint8_t* bytes = buffer.data() + misalign;
                            const std::uint32_t mixed = words > 8 ? 12 : 0;   // the first words from the mix
                            std::memcpy(bytes, mix.data() + misalign, mixed);
                            std::memset(bytes + 4 * words, value, 4);
                            if (at >= static_cast<int>(mixed)) {
                                bytes[at] = odd;
                                if (pair && static_cast<std::uint32_t>(at) + 1 < 4 * words) bytes[at + 1] = value;
                            }
                            std::uint32_t expected = 0;
                            for (std::uint32_t k = 0; k < 4 * words; ++k) expected += bytes[k] == value ? 1u : 0u;
                            EXPECT_EQ(cpu::CountBelow32InWords(bytes, words, value), expected)
                                << words << " words, byte " << int{odd} << " at " << at << (pair ? " and a match" : "")
                                << ", misaligned by " << misalign;
                            EXPECT_EQ(cpu::plain::CountBelow32InWords(bytes, words, value), expected);
                        }
                    }
                }
            }
        }
    }
}

TEST(CpuForms, SameBytes) {
    struct Case {
        std::uint32_t length;
        int differingAt;   // -1: none
    };
    std::vector<Case> cases;
    for (std::uint32_t length : {0u, 1u, 3u, 4u, 5u, 8u, 26u, 40u}) {
        cases.push_back({length, -1});
        for (std::uint32_t at = 0; at < length; ++at) cases.push_back({length, static_cast<int>(at)});
        cases.push_back({length, static_cast<int>(length)});   // just past the length: does not count
    }
    const std::vector<std::uint8_t> a = Sample(48, 4);
    for (const Case& c : cases) {
        std::vector<std::uint8_t> b = a;
        if (c.differingAt >= 0) b[c.differingAt] ^= 0x80;
        const bool expected = c.differingAt < 0 || static_cast<std::uint32_t>(c.differingAt) >= c.length;
        EXPECT_EQ(cpu::SameBytes(a.data(), b.data(), c.length), expected) << c.length << " bytes, differing at " << c.differingAt;
        EXPECT_EQ(cpu::plain::SameBytes(a.data(), b.data(), c.length), expected) << c.length << " bytes";
    }
}

TEST(CpuForms, DealByByte) {
    struct Case {
        std::int32_t count;
        int index;
        unsigned values;   // how many values the dealt byte takes
    };
    std::vector<Case> cases;
    for (std::int32_t count : {0, 1, 2, 47, 1000})
        for (int index = 0; index < 8; ++index)
            for (unsigned values : {1u, 3u, 256u}) cases.push_back({count, index, values});
    for (const Case& c : cases) {
        std::mt19937_64 random(static_cast<unsigned>(c.count * 64 + c.index * 8) + c.values);
        std::vector<std::uint64_t> items(static_cast<std::size_t>(c.count) + 1);
        for (auto& item : items) {
            item = random();
            const std::uint64_t byte = (item >> 32) % c.values;
            const int shift = 56 - 8 * c.index;
            item = (item & ~(0xFFull << shift)) | byte << shift;
        }
        // The places where each value's run begins, as the distribution sets them.
        std::vector<std::uint16_t> places(256, 0);
        for (std::int32_t k = 0; k < c.count; ++k) ++places[cpu::ByteOf64(&items[k], c.index)];
        std::uint16_t sum = 0;
        for (auto& place : places) {
            const std::uint16_t here = place;
            place = sum;
            sum = static_cast<std::uint16_t>(sum + here);
        }
        std::vector<std::uint16_t> plainPlaces = places;
        std::vector<std::uint64_t> chosen(items.size(), 7), plain(items.size(), 7);   // one past the end stays
        cpu::DealByByte(items.data(), chosen.data(), c.count, places.data(), c.index);
        cpu::plain::DealByByte(items.data(), plain.data(), c.count, plainPlaces.data(), c.index);
        EXPECT_EQ(chosen, plain) << c.count << " items by byte " << c.index << ", " << c.values << " values";
        EXPECT_EQ(places, plainPlaces) << c.count << " items by byte " << c.index;
        EXPECT_EQ(plain.back(), 7u);
    }
}

TEST(CpuForms, ExchangeAlongChains) {
    struct Case {
        std::int32_t n;
        std::int32_t gap;
        unsigned ranks;          // how many ranks the entries take (few: many ties)
        std::uint32_t budget;
        bool nearlySorted;       // most entries already in order
    };
    std::vector<Case> cases;
    for (std::int32_t n : {1, 2, 5, 8, 33, 400})
        for (std::int32_t gap : {1, 2, 3, 4, 7, 16})
            for (unsigned ranks : {1u, 2u, 5u, 400u})
                for (std::uint32_t budget : {0u, 3u, 100u, 0xFFFFFFFFu})
                    for (bool nearlySorted : {false, true})
                        if (gap < n || n == 1) cases.push_back({n, gap, ranks, budget, nearlySorted});
    for (const Case& c : cases) {
        std::mt19937 random(static_cast<unsigned>(c.n * 7919 + c.gap * 31) + c.ranks + c.budget);
        // The `gap` zero entries before the first chain's start, then the
        // entries rank << 16 | line.
        std::vector<std::uint32_t> entries(static_cast<std::size_t>(c.gap + c.n), 0);
        for (std::int32_t p = 0; p < c.n; ++p) {
            std::uint32_t rank = static_cast<std::uint32_t>(random() % c.ranks);
            if (c.nearlySorted) rank = random() % 8 == 0 ? rank : static_cast<std::uint32_t>(p) * c.ranks / c.n;
            entries[c.gap + p] = (rank + 1) << 16 | static_cast<std::uint32_t>(p);
        }
        std::vector<std::uint32_t> chosen = entries, plain = entries;
        const std::int32_t gap = c.gap;
        const bool chosenDone = cpu::ExchangeAlongChains(chosen.data() + 2 * gap, chosen.data() + gap + c.n, gap, c.budget);
        const bool plainDone = cpu::plain::ExchangeAlongChains(plain.data() + 2 * gap, plain.data() + gap + c.n, gap, c.budget);
        const auto name = ::testing::Message() << c.n << " entries, gap " << c.gap << ", " << c.ranks << " ranks, budget "
                                               << c.budget << (c.nearlySorted ? ", nearly sorted" : "");
        EXPECT_EQ(chosenDone, plainDone) << name;
        EXPECT_EQ(chosen, plain) << name;
        if (plainDone) {
            // Done: every chain in rank order, equal ranks in their old order.
            for (std::int32_t p = 2 * gap; p < gap + c.n; ++p) {
                ASSERT_LE(plain[p - gap] >> 16, plain[p] >> 16) << name << ", at " << p;
                if (plain[p - gap] >> 16 == plain[p] >> 16) {
                    ASSERT_LT(plain[p - gap] & 0xFFFFu, plain[p] & 0xFFFFu) << name << ", at " << p;
                }
            }
        }
    }
}

TEST(CpuForms, MatchMask16) {
    const std::vector<std::uint8_t> bytes = Sample(16 * 200, 1);
    struct Case {
        std::uint8_t a, b;
    };
    const Case cases[] = {{13, 26}, {10, 10}, {0, 255}, {'z', 'y'}};
    for (const Case& c : cases) {
        for (std::size_t at = 0; at + 16 <= bytes.size(); at += 7) {
            unsigned expected = 0;
            for (int i = 0; i < 16; ++i)
                if (bytes[at + i] == c.a || bytes[at + i] == c.b) expected |= 1u << i;
            EXPECT_EQ(cpu::MatchMask16(&bytes[at], c.a, c.b), expected) << "at " << at;
            EXPECT_EQ(cpu::plain::MatchMask16(&bytes[at], c.a, c.b), expected) << "at " << at;
        }
    }
}

TEST(CpuForms, CountIn64s) {
    const std::vector<std::uint8_t> bytes = Sample(64 * 63 + 5, 2);
    struct Case {
        std::uint32_t blocks;
        std::size_t start;
    };
    std::vector<Case> cases;
    for (std::uint32_t blocks : {0u, 1u, 2u, 17u, 63u})
        for (std::size_t start : {std::size_t{0}, std::size_t{5}}) cases.push_back({blocks, start});
    for (const Case& c : cases) {
        std::uint32_t expected = 0;
        for (std::size_t i = 0; i < c.blocks * 64; ++i) expected += bytes[c.start + i] == 10 ? 1u : 0u;
        EXPECT_EQ(cpu::CountIn64s(&bytes[c.start], c.blocks, 10), expected) << c.blocks << " blocks";
        EXPECT_EQ(cpu::plain::CountIn64s(&bytes[c.start], c.blocks, 10), expected) << c.blocks << " blocks";
    }
    // All 63 blocks of one value: 252 in every lane of a vector form, the most it holds.
    const std::vector<std::uint8_t> same(64 * 63, 10);
    EXPECT_EQ(cpu::CountIn64s(same.data(), 63, 10), 64u * 63);
    EXPECT_EQ(cpu::plain::CountIn64s(same.data(), 63, 10), 64u * 63);
}

}  // namespace
}  // namespace subjsort
