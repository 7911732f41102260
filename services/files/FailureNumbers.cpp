// FailureNumbers.cpp - turns the condition of a failed file request into its run-time error number.
#include "services/files/FailureNumbers.h"

#include "services/port/DosCodes.h"
#include "services/Host.h"
#include "services/runtime/RunTime.h"

namespace subjsort {

namespace {

constexpr std::uint16_t kExtendedErrors = 0x0300;   // DOS 3.0 reports extended error codes

// Run-time error number of each DOS error code below dos::kOtherCode; code 0
// is no code and counts as any other condition.
constexpr std::uint8_t kNumberOfCode[dos::kOtherCode] = {
    error::kAccessError,          //  0 (none)
    error::kAccessError,          //  1 invalid function
    error::kFileNotFound,         //  2 file not found
    error::kPathNotFound,         //  3 path not found
    error::kTooManyFiles,         //  4 too many open files
    error::kAccessError,          //  5 access denied
    error::kInternalError,        //  6 invalid handle
    error::kMemoryDamaged,        //  7 memory blocks damaged
    error::kOutOfMemory,          //  8 not enough memory
    error::kMemoryDamaged,        //  9 bad memory block
    error::kMemoryDamaged,        // 10 bad environment
    error::kInternalError,        // 11 bad format
    error::kInternalError,        // 12 bad access code
    error::kInternalError,        // 13 bad data
    error::kDeviceUnavailable,    // 14 (reserved)
    error::kDeviceUnavailable,    // 15 invalid drive
    error::kAccessError,          // 16 the current directory
    error::kOtherDevice,          // 17 not the same device
    error::kFileNotFound,         // 18 no more files
    error::kPermissionDenied,     // 19 device condition 0: write-protected
    error::kDeviceUnavailable,    // 20  1: unknown unit
    error::kDiskNotReady,         // 21  2: drive not ready
    error::kInternalError,        // 22  3: unknown command
    error::kMediaError,           // 23  4: data error
    error::kInternalError,        // 24  5: bad request length
    error::kMediaError,           // 25  6: seek error
    error::kMediaError,           // 26  7: unknown media
    error::kMediaError,           // 27  8: sector not found
    error::kOutOfPaper,           // 28  9: out of paper
    error::kMediaError,           // 29 10: write fault
    error::kMediaError,           // 30 11: read fault
    error::kDeviceFault,          // 31 12: general failure
    error::kPermissionDenied,     // 32 sharing violation
    error::kPermissionDenied,     // 33 lock violation
};

}  // namespace

int FileFailureNumber(const FileFailure& failure, std::uint16_t dosVersion) {
    unsigned code = failure.code;
    if (failure.device) {
        code += dos::kFirstDeviceCode;
    } else if (dosVersion < kExtendedErrors && code >= dos::kFirstDeviceCode) {
        // Before 3.0 there are no extended codes: every code from 19 up
        // stands for the same failure.
        code = dos::kFirstDeviceCode;
    }
    // Sharing and lock violations (32, 33) are in the table; anything newer
    // is any other condition.
    if (code >= dos::kOtherCode) return error::kAccessError;
    return kNumberOfCode[code];
}

void RaiseFileFailure(const FileReply& reply, std::uint16_t location) {
    int number = reply.kind == FileReply::ShortWrite ? error::kDiskFull
                                                     : FileFailureNumber(reply.failure, Host().DosVersion());
    // A host that gathers writes may find a write's fault on a later request;
    // the tag names the write it belongs to.
    RaiseError(number, reply.tag != 0 ? reply.tag : location);
}

}  // namespace subjsort
