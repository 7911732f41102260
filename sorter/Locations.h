// Locations.h - the location value of every operation that can fail.
//
// A run-time error reports where it arose by the position of the failing
// operation in the program's code; these values are that position.
#pragma once

#include <cstdint>

#include "services/runtime/RunTime.h"

namespace subjsort::location {

// Driver
constexpr std::uint16_t CopySubj = 291;
constexpr std::uint16_t SetBannerColour = 324;
constexpr std::uint16_t CopyBanner = 331;
constexpr std::uint16_t CopyDot = 359;
constexpr std::uint16_t CopyTxt = 383;
constexpr std::uint16_t ConcatenateTxt = 387;
constexpr std::uint16_t CopyWorkName = 401;
constexpr std::uint16_t CopySortMode = 415;

// Line-count pass
constexpr std::uint16_t OpenBinary = 446;
constexpr std::uint16_t EmptyFileLength = 466;
constexpr std::uint16_t EmptyFileBeep = 481;
constexpr std::uint16_t CopyFile = 488;
constexpr std::uint16_t CopyNoInformation = 511;
constexpr std::uint16_t EmptyFileCloseAll = 523;
constexpr std::uint16_t MakeLineFeed = 542;
constexpr std::uint16_t CountPosition = 556;
constexpr std::uint16_t CountLength = 572;
constexpr std::uint16_t ReadFullBlock = 631;
constexpr std::uint16_t ReadLastBlock = 661;
constexpr std::uint16_t CloseAfterCount = 729;
constexpr std::uint16_t TooManyLinesBeep = 748;
constexpr std::uint16_t CopyTooManyLines = 755;

// Line table load
constexpr std::uint16_t OpenInput = 791;
constexpr std::uint16_t CreateLineTable = 830;
constexpr std::uint16_t ReadLine = 881;
constexpr std::uint16_t CloseAfterLoad = 944;

// Line table sort
constexpr std::uint16_t CopySortTest = 959;

// Work-file write
constexpr std::uint16_t OpenOutput = 1086;
constexpr std::uint16_t WriteText = 1164;
constexpr std::uint16_t WriteLineEnd = 1168;
constexpr std::uint16_t CloseWorkFile = 1210;

// Error trap
constexpr std::uint16_t CopyTrapMessage = 1221;
constexpr std::uint16_t CopyExclamation = 1243;
constexpr std::uint16_t CopyPressAnyKey = 1258;

// Operations that cannot fail on these hosts but report a location on
// others (for example a store that needs memory there) use none.
constexpr std::uint16_t None = kNoLocation;

}  // namespace subjsort::location
