// FailureNumbers.cpp - turns the condition of a failed file request into its run-time error number.
#include "services/files/FailureNumbers.h"

#include "services/Host.h"
#include "sorter/ErrorTrap.h"

namespace subjsort {

namespace {

constexpr std::uint8_t kShortWriteNumber = 61;
constexpr std::uint8_t kDeviceConditionBase = 19;   // DOS code of device condition 0
constexpr std::uint8_t kFirstOtherCode = 34;        // 34 and above: any other condition
constexpr std::uint8_t kOtherNumber = 75;
constexpr std::uint16_t kExtendedErrors = 0x0300;   // DOS 3.0 reports extended error codes

// Run-time error number of each DOS error code 1..33; index 0 is no code
// and counts as any other condition.
constexpr std::uint8_t kNumberOfCode[kFirstOtherCode] = {
    75,                                       //  0 (none)
    75, 53, 76, 67, 75, 51, 241, 7, 241, 241, //  1..10
    51, 51, 51, 68, 68, 75, 74, 53,           // 11..18
    70, 68, 71, 51, 72, 51, 72, 72,           // 19..26: device conditions 0..7
    72, 27, 72, 72, 57,                       // 27..31: device conditions 8..12
    70, 70,                                   // 32, 33: sharing and lock violations
};

}  // namespace

int FileFailureNumber(const FileFailure& failure, std::uint16_t dosVersion) {
    unsigned code = failure.code;
    if (failure.device) {
        code += kDeviceConditionBase;
    } else if (dosVersion < kExtendedErrors && code >= kDeviceConditionBase) {
        // Before 3.0 there are no extended codes: every code from 19 up
        // stands for the same failure.
        code = kDeviceConditionBase;
    }
    // Sharing and lock violations (32, 33) are in the table; anything newer
    // is any other condition.
    if (code >= kFirstOtherCode) return kOtherNumber;
    return kNumberOfCode[code];
}

void RaiseFileFailure(const FileReply& reply, std::uint16_t location) {
    int number = reply.kind == FileReply::ShortWrite ? kShortWriteNumber
                                                     : FileFailureNumber(reply.failure, Host().DosVersion());
    // A host that gathers writes may find a write's fault on a later request;
    // the tag names the write it belongs to.
    RaiseError(number, reply.tag != 0 ? reply.tag : location);
}

}  // namespace subjsort
