// FailureNumbers.h - from a failed file request to its run-time error number.
#pragma once

#include <cstdint>

#include "services/port/Platform.h"

namespace subjsort {

// The run-time error number of a failure, by the device condition, the
// extended error code (DOS 3.0 and later) or the plain error code.
int FileFailureNumber(const FileFailure& failure, std::uint16_t dosVersion);

// Raises the run-time error that a failed reply stands for: 61 for a short
// write, else its file-failure number. A write fault is charged to the
// request its tag names; any other failure to `location`.
[[noreturn]] void RaiseFileFailure(const FileReply& reply, std::uint16_t location);

}  // namespace subjsort
