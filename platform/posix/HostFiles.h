// HostFiles.h - the host's file services over POSIX descriptors.
#pragma once

namespace subjsort {

struct HostFiles {};

}  // namespace subjsort
