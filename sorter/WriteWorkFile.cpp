// WriteWorkFile.cpp - the work-file write: every element and CR LF, then the end.
#include "services/cpu/Cpu.h"
#include "services/files/Channels.h"
#include "services/runtime/RunTime.h"
#include "services/strings/StringArray.h"
#include "sorter/Locations.h"
#include "sorter/Passes.h"
#include "sorter/Variables.h"

namespace subjsort {

namespace {
constexpr std::int32_t kLinesAhead = 8;
}

void WriteWorkFile() {
    // Creates or empties the work file; a refused open leaves it as it was.
    OpenChannel(OutputName, 1, Access::Output, location::OpenOutput);
    const std::int32_t limit = LineCount;
    // The elements are found once: LineIndex stays within the table's bounds
    // (bench/TRICKS.md: C29).
    const StringRef* const elements = limit > 0 ? &ArrayElement(LineTable, 1, location::None) : nullptr;
    for (LineIndex = 1; LineIndex <= limit; ++LineIndex) {
        // The lines lie in string space in the order they were read, so in
        // sorted order each is somewhere else: the one a few ahead is asked
        // for now, to be at hand when its turn comes. Where the hint is no
        // instruction, the element is not even looked up.
        // (bench/TRICKS.md: C27, C28.)
        if (cpu::kPrefetch && LineIndex + kLinesAhead <= limit)
            PrefetchString(elements[LineIndex + kLinesAhead - 1]);
        // The text and its line end, handed over together
        // (bench/TRICKS.md: C30).
        WriteTextAndLineEnd(1, elements[LineIndex - 1], location::WriteText, location::WriteLineEnd);
    }
    // Sets the file's end at the position, then closes it.
    CloseChannel(1, location::CloseWorkFile);
    EndProgram();
}

}  // namespace subjsort
