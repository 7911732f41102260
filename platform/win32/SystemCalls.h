// SystemCalls.h - the system calls that the host's files make, in one table a test may replace.
//
// Files.cpp calls the system only through `sys`; a test puts its own
// functions in (and the old ones back) to make a call fail with any error
// code or take fewer bytes, inside the real host code.
#pragma once

#include "platform/win32/Windows.h"

namespace subjsort {

struct SystemCalls {
    decltype(&::CreateFileW) CreateFileW;
    decltype(&::GetFileAttributesW) GetFileAttributesW;
    decltype(&::ReadFile) ReadFile;
    decltype(&::WriteFile) WriteFile;
    decltype(&::SetFilePointerEx) SetFilePointerEx;
    decltype(&::SetEndOfFile) SetEndOfFile;
    decltype(&::GetFileSizeEx) GetFileSizeEx;
    decltype(&::CloseHandle) CloseHandle;
};

// The system's own calls.
extern const SystemCalls kSystemCalls;
// The calls the host's files make: kSystemCalls unless a test says otherwise.
extern SystemCalls sys;

}  // namespace subjsort
