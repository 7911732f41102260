// SystemCalls.h - the system calls that the host's files make, in one table a test may replace.
//
// Files.cpp calls the system only through `sys`; a test puts its own
// functions in (and the old ones back) to make a call fail with any error
// number, be interrupted or take fewer bytes, inside the real host code.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

namespace subjsort {

struct SystemCalls {
    int (*openat)(int directory, const char* path, int flags, mode_t mode);
    int (*fstat)(int descriptor, struct stat* facts);
    ssize_t (*read)(int descriptor, void* buffer, size_t count);
    ssize_t (*pread)(int descriptor, void* buffer, size_t count, off_t offset);
    ssize_t (*write)(int descriptor, const void* data, size_t count);
    ssize_t (*pwritev)(int descriptor, const struct iovec* pieces, int count, off_t offset);
    off_t (*lseek)(int descriptor, off_t offset, int whence);
    int (*ftruncate)(int descriptor, off_t length);
    int (*close)(int descriptor);
};

// The system's own calls.
extern const SystemCalls kSystemCalls;
// The calls the host's files make: kSystemCalls unless a test says otherwise.
extern SystemCalls sys;

}  // namespace subjsort
