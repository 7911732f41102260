// SystemCalls.cpp - the table of the files' system calls, filled with the system's own.
#include "platform/posix/SystemCalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace subjsort {

namespace {
int OpenAt(int directory, const char* path, int flags, mode_t mode) { return ::openat(directory, path, flags, mode); }
}  // namespace

const SystemCalls kSystemCalls = {OpenAt, ::fstat, ::read, ::pread, ::write, ::pwritev, ::lseek, ::ftruncate, ::close};

SystemCalls sys = kSystemCalls;

}  // namespace subjsort
