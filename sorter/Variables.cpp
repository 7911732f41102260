// Variables.cpp - the program variables that live for the whole run.
#include "sorter/Variables.h"

namespace subjsort {

StringRef InputName = 0;
StringRef OutputName = 0;
StringRef SortMode = 0;
StringRef LineFeed = 0;
StringRef Chunk = 0;
std::int32_t LineCount = 0;
FileOffset Remaining = 0;
std::int32_t LineIndex = 0;
StringArray LineTable;

void ResetVariables() {
    InputName = OutputName = SortMode = LineFeed = Chunk = 0;
    LineCount = LineIndex = 0;
    Remaining = 0;
    LineTable = StringArray{};
}

}  // namespace subjsort
