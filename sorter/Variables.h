// Variables.h - the program variables that live for the whole run.
#pragma once

#include <cstdint>

#include "services/port/Platform.h"
#include "services/strings/StringArray.h"

namespace subjsort {

extern StringRef InputName;
extern StringRef OutputName;
extern StringRef SortMode;
extern StringRef LineFeed;
extern StringRef Chunk;
extern std::int32_t LineCount;
// Bytes between the input file's position and its end: 64-bit, so that
// files over 4 GiB count correctly on hosts that have them.
extern FileOffset Remaining;
extern std::int32_t LineIndex;
extern StringArray LineTable;

// Every number 0, every string empty, LineTable not created.
void ResetVariables();

}  // namespace subjsort
