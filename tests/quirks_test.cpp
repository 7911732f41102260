// quirks_test.cpp - the particulars of compiler and processor against their portable forms and plain counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "services/Quirks.h"

namespace subjsort {
namespace {

// Bytes drawn from a few values only, so that both searched values come up
// often, next to each other and at both ends of a block.
std::vector<std::uint8_t> Sample(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    const std::uint8_t values[] = {13, 26, 10, 0, 255, 'a'};
    std::vector<std::uint8_t> bytes(size);
    for (auto& byte : bytes) byte = values[random() % sizeof values];
    return bytes;
}

TEST(Quirks, MatchMaskMarksEveryByteOfEitherValue) {
    const std::vector<std::uint8_t> bytes = Sample(16 * 200, 1);
    for (std::size_t at = 0; at + 16 <= bytes.size(); at += 7) {
        unsigned expected = 0;
        for (int i = 0; i < 16; ++i)
            if (bytes[at + i] == 13 || bytes[at + i] == 26) expected |= 1u << i;
        EXPECT_EQ(quirks::MatchMask16(&bytes[at], 13, 26), expected) << "at " << at;
        EXPECT_EQ(quirks::portable::MatchMask16(&bytes[at], 13, 26), expected) << "at " << at;
    }
}

TEST(Quirks, CountIn64sCountsUpToSixtyThreeBlocks) {
    const std::vector<std::uint8_t> bytes = Sample(64 * 63 + 5, 2);
    // All 63 blocks of one value: 252 in every lane of a vector form, the most it holds.
    const std::vector<std::uint8_t> same(64 * 63, 10);
    EXPECT_EQ(quirks::CountIn64s(same.data(), 63, 10), 64u * 63);
    EXPECT_EQ(quirks::portable::CountIn64s(same.data(), 63, 10), 64u * 63);
    for (std::uint32_t blocks : {0u, 1u, 2u, 17u, 63u}) {
        for (std::size_t start : {std::size_t{0}, std::size_t{5}}) {
            std::uint32_t expected = 0;
            for (std::size_t i = 0; i < blocks * 64; ++i) expected += bytes[start + i] == 10 ? 1u : 0u;
            EXPECT_EQ(quirks::CountIn64s(&bytes[start], blocks, 10), expected) << blocks << " blocks";
            EXPECT_EQ(quirks::portable::CountIn64s(&bytes[start], blocks, 10), expected) << blocks << " blocks";
        }
    }
}

TEST(Quirks, CountByScanCountsEveryMatchToTheEnd) {
    const std::vector<std::uint8_t> bytes = Sample(1000, 3);
    const std::vector<std::uint8_t> same(300, 10);   // a match at every byte
    EXPECT_EQ(quirks::CountByScan(same.data(), 300, 10), 300u);
    EXPECT_EQ(quirks::CountByScan(same.data(), 300, 13), 0u);
    // Lengths that end on a match and just past one, and none at all.
    for (std::uint32_t length : {0u, 1u, 2u, 7u, 64u, 999u, 1000u}) {
        for (std::uint8_t value : {std::uint8_t{10}, std::uint8_t{26}, std::uint8_t{'z'}}) {
            std::uint32_t expected = 0;
            for (std::uint32_t i = 0; i < length; ++i) expected += bytes[i] == value ? 1u : 0u;
            EXPECT_EQ(quirks::CountByScan(bytes.data(), length, value), expected) << length << " bytes";
        }
    }
}

TEST(Quirks, SameBytesFindsAnyOneBitThatDiffers) {
    const std::vector<std::uint8_t> a = Sample(40, 4);
    for (std::uint32_t length : {0u, 1u, 3u, 4u, 5u, 8u, 26u, 40u}) {
        EXPECT_TRUE(quirks::SameBytes(a.data(), a.data() + 0, length)) << length << " bytes";
        for (std::uint32_t at = 0; at < length; ++at) {
            std::vector<std::uint8_t> b = a;
            b[at] ^= 0x80;
            EXPECT_FALSE(quirks::SameBytes(a.data(), b.data(), length)) << length << " bytes, differing at " << at;
            // A difference just past the length does not count.
            EXPECT_TRUE(quirks::SameBytes(a.data(), b.data(), at)) << at << " bytes";
        }
    }
}

TEST(Quirks, BigEndianAndLowestBit) {
    const std::uint8_t bytes[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(quirks::BigEndian64(bytes), 0x0123456789ABCDEFull);
    for (int bit = 0; bit < 32; ++bit) {
        EXPECT_EQ(quirks::LowestSetBit(1u << bit), bit);
        EXPECT_EQ(quirks::LowestSetBit(0x80000000u | (1u << bit)), bit);
    }
    // Byte 0 is the most significant, whatever the order in memory.
    const std::uint64_t value = 0x0123456789ABCDEFull;
    for (int index = 0; index < 8; ++index) EXPECT_EQ(quirks::ByteOf64(&value, index), bytes[index]) << index;
}

}  // namespace
}  // namespace subjsort
