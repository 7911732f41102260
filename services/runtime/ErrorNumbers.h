// ErrorNumbers.h - the run-time error numbers that the run-time and the program raise.
#pragma once

namespace subjsort::error {

// Raised by the operations themselves.
inline constexpr int kIllegalCall = 5;          // an argument out of range, or no colour to set
inline constexpr int kOutOfMemory = 7;          // free memory cannot supply what is asked
inline constexpr int kSubscriptRange = 9;       // an array bound or subscript out of range
inline constexpr int kNoStringReference = 14;   // every string reference is in use
inline constexpr int kStringTooLong = 15;       // a string or line over the longest string
inline constexpr int kBadChannel = 52;          // no such channel, or it is not open
inline constexpr int kFileNotFound = 53;
inline constexpr int kBadChannelMode = 54;      // the operation does not fit the channel's access
inline constexpr int kChannelOpen = 55;         // the channel is already open
inline constexpr int kDiskFull = 61;            // a write completed with fewer bytes than given
inline constexpr int kPastEnd = 62;             // a line asked for behind the end of the data

// Numbers of file failures, besides 53 and 61 (the table of the file channels).
inline constexpr int kOutOfPaper = 27;
inline constexpr int kInternalError = 51;
inline constexpr int kDeviceFault = 57;
inline constexpr int kTooManyFiles = 67;
inline constexpr int kDeviceUnavailable = 68;
inline constexpr int kPermissionDenied = 70;
inline constexpr int kDiskNotReady = 71;
inline constexpr int kMediaError = 72;
inline constexpr int kOtherDevice = 74;         // a request across two devices
inline constexpr int kAccessError = 75;         // any other refusal of a file request
inline constexpr int kPathNotFound = 76;
inline constexpr int kMemoryDamaged = 241;      // the system's own memory errors, and a parity error

// Faults of the processor that a host reports (none of them can happen in a
// sound program; each tells where a fault came from).
inline constexpr int kDivideFault = 200;        // a division by zero or a quotient too large
inline constexpr int kPureVirtualCall = 211;    // an abstract member called
inline constexpr int kOverflowFault = 215;      // the overflow interrupt
inline constexpr int kProtectionFault = 216;    // a segment limit that re-entering its mode does not cure

// From this number up an error is never trapped: the fatal report follows at once.
inline constexpr int kFirstUntrapped = 241;
// A number of 0 is raised as this.
inline constexpr int kForZero = kIllegalCall;

}  // namespace subjsort::error
