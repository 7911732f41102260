// DosCodes.h - the DOS failure codes that hosts report for a failed file request.
//
// One list for every host and the test double: a host answers a failed
// request with one of these codes (FileReply::Failure), or with a device
// condition (the critical-error codes 0..12, `device` set). The run-time
// turns them into run-time error numbers in one table of its own.
#pragma once

#include <cstdint>

namespace subjsort::dos {

// Error codes, as INT 21h returns them in AX (and extended error information
// from DOS 3.0 on).
inline constexpr std::uint8_t kInvalidFunction = 1;
inline constexpr std::uint8_t kFileNotFound = 2;
inline constexpr std::uint8_t kPathNotFound = 3;
inline constexpr std::uint8_t kTooManyOpenFiles = 4;
inline constexpr std::uint8_t kAccessDenied = 5;
inline constexpr std::uint8_t kInvalidHandle = 6;
inline constexpr std::uint8_t kMemoryDamaged = 7;
inline constexpr std::uint8_t kOutOfMemory = 8;
inline constexpr std::uint8_t kInvalidDrive = 15;
inline constexpr std::uint8_t kNotSameDevice = 17;
inline constexpr std::uint8_t kFirstDeviceCode = 19;   // extended code of device condition 0
inline constexpr std::uint8_t kLastDeviceCode = 31;    // extended code of device condition 12
inline constexpr std::uint8_t kSharingViolation = 32;
inline constexpr std::uint8_t kLockViolation = 33;
inline constexpr std::uint8_t kOtherCode = 34;         // from here on: any other condition
inline constexpr std::uint8_t kFileExists = 80;

// Device conditions, as the critical-error interrupt reports them in DI.
inline constexpr std::uint8_t kWriteProtected = 0;
inline constexpr std::uint8_t kUnknownUnit = 1;
inline constexpr std::uint8_t kDriveNotReady = 2;
inline constexpr std::uint8_t kUnknownCommand = 3;
inline constexpr std::uint8_t kDataError = 4;
inline constexpr std::uint8_t kBadRequestLength = 5;
inline constexpr std::uint8_t kSeekError = 6;
inline constexpr std::uint8_t kUnknownMedia = 7;
inline constexpr std::uint8_t kSectorNotFound = 8;
inline constexpr std::uint8_t kOutOfPaper = 9;
inline constexpr std::uint8_t kWriteFault = 10;
inline constexpr std::uint8_t kReadFault = 11;
inline constexpr std::uint8_t kGeneralFailure = 12;

}  // namespace subjsort::dos
