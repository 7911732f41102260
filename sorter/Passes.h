// Passes.h - the four passes over the data, in the order the driver runs them.
#pragma once

namespace subjsort {

void CountLines();
void LoadLineTable();
void SortLineTable();
[[noreturn]] void WriteWorkFile();

}  // namespace subjsort
