// PassesPlaceholder.cpp - stands in for the passes until they are built. Delete when replaced.
#include "sorter/Passes.h"
#include "sorter/Program.h"

namespace subjsort {
void CountLines() {}
void LoadLineTable() {}
void SortLineTable() {}
void WriteWorkFile() { EndProgram(); }
}  // namespace subjsort
