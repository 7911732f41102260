// line_stop_test.cpp - the search for a line end, by vectors, by machine words and four bytes a step, at every place of a piece.
#include <gtest/gtest.h>

#include <cstdint>

#include "services/files/LineStop.h"
#include "services/files/fast/LineStopByWords.h"

namespace subjsort {
namespace {

// Runs of every length from every start in a 128-byte piece, ended by CR, by
// SUB or by the piece's end; the other bytes lie one bit or one value away
// from CR and SUB, and a CR lies just in front of the run. The stop found
// must be the run's end.
template <typename Search>
void CheckEveryPlace(Search search) {
    const std::uint8_t nearMisses[] = {0x0c, 0x0e, 0x19, 0x1b, 0x8d, 0x9a, 0x4d, 0x5a, 0x2d, 0x3a, 0x00, 0xff};
    for (std::uint8_t stopByte : {kCarriageReturn, kEndOfData, std::uint8_t{0}}) {
        for (int start = 0; start < 128; ++start) {
            for (int length = 0; start + length <= 128; ++length) {
                std::uint8_t piece[128];
                for (int k = 0; k < 128; ++k) piece[k] = nearMisses[(k * 7 + length) % sizeof nearMisses];
                // A stop in front of the run must not be seen.
                if (start > 0) piece[start - 1] = kCarriageReturn;
                bool stops = stopByte != 0 && start + length < 128;
                if (stops) piece[start + length] = stopByte;
                // Readable from the piece's start, and from the run's start only.
                for (const std::uint8_t* floor : {piece, piece + start}) {
                    const std::uint8_t* stop = search(piece + start, piece + 128, floor);
                    ASSERT_EQ(stop - piece, stops ? start + length : 128)
                        << "stop " << int{stopByte} << ", start " << start << ", length " << length
                        << ", floor " << floor - piece;
                }
            }
        }
    }
}

TEST(LineStopTest, VectorsFindEveryStop) { CheckEveryPlace(FindLineStop<true>); }
TEST(LineStopTest, MachineWordsFindEveryStop) { CheckEveryPlace(FindLineStop<false>); }
TEST(LineStopTest, FourBytesAStepFindEveryStop) {
    CheckEveryPlace([](const std::uint8_t* from, const std::uint8_t* end, const std::uint8_t*) {
        return FindLineStopByWords(from, end);
    });
}

// The four-byte search against FindLineStop from every start to every end of
// a piece whose bytes are the ones its words are told apart by: below 32
// (tab, line feed, 0), 32, 159 and 160 at the borders of the words it looks
// into, and both values, alone, side by side, or not at all.
TEST(LineStopTest, FourBytesAStepEqualTheSearchAtEveryEnd) {
    const std::uint8_t kinds[][8] = {
        {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, {32, 159, 32, 159, 'x', 'y', 'z', 126},
        {9, 'a', 10, 'b', 0, 'c', 31, 'd'},        {160, 255, 200, 161, 128, 127, 159, 160},
        {'a', 13, 10, 'b', 'c', 'd', 'e', 'f'},    {26, 'a', 'b', 13, 10, 26, 13, 26},
    };
    for (const auto& kind : kinds) {
        for (int stopAt : {-1, 0, 3, 4, 5, 30, 63, 64, 65}) {
            std::uint8_t piece[100];
            for (int k = 0; k < 100; ++k) piece[k] = kind[k % 8];
            if (stopAt >= 0) piece[stopAt] = stopAt % 2 == 0 ? kCarriageReturn : kEndOfData;
            for (int start = 0; start < 24; ++start)
                for (int end = start; end <= 100; ++end)
                    ASSERT_EQ(FindLineStopByWords(piece + start, piece + end),
                              FindLineStop<false>(piece + start, piece + end, piece + start))
                        << "stop at " << stopAt << ", start " << start << ", end " << end << ", kind "
                        << int{kind[0]};
        }
    }
}

}  // namespace
}  // namespace subjsort
