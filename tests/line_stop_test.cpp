// line_stop_test.cpp - the search for a line end, by vectors and by machine words, at every place of a piece.
#include <gtest/gtest.h>

#include <cstdint>

#include "services/files/LineStop.h"

namespace subjsort {
namespace {

// Runs of every length from every start in a 128-byte piece, ended by CR, by
// SUB or by the piece's end; the other bytes lie one bit or one value away
// from CR and SUB, and a CR lies just in front of the run. The stop found
// must be the run's end.
template <bool Vectors>
void CheckEveryPlace() {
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
                    const std::uint8_t* stop = FindLineStop<Vectors>(piece + start, piece + 128, floor);
                    ASSERT_EQ(stop - piece, stops ? start + length : 128)
                        << "stop " << int{stopByte} << ", start " << start << ", length " << length
                        << ", floor " << floor - piece;
                }
            }
        }
    }
}

TEST(LineStopTest, VectorsFindEveryStop) { CheckEveryPlace<true>(); }
TEST(LineStopTest, MachineWordsFindEveryStop) { CheckEveryPlace<false>(); }

}  // namespace
}  // namespace subjsort
