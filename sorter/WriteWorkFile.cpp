// WriteWorkFile.cpp - the work-file write: every element and CR LF, then the end.
#include "services/files/Channels.h"
#include "services/runtime/RunTime.h"
#include "services/strings/StringArray.h"
#include "sorter/Locations.h"
#include "sorter/Passes.h"
#include "sorter/Variables.h"

namespace subjsort {

void WriteWorkFile() {
    // Creates or empties the work file; a refused open leaves it as it was.
    OpenChannel(OutputName, 1, Access::Output, location::OpenOutput);
    const std::int32_t limit = LineCount;
    for (LineIndex = 1; LineIndex <= limit; ++LineIndex) {
        StringRef line = ArrayElement(LineTable, LineIndex, location::None);
        WriteText(1, line, location::WriteText);
        WriteLineEnd(1, location::WriteLineEnd);
    }
    // Sets the file's end at the position, then closes it.
    CloseChannel(1, location::CloseWorkFile);
    EndProgram();
}

}  // namespace subjsort
