// LoadLineTable.cpp - the line table load: the first LineCount lines into LineTable.
#include "services/files/Channels.h"
#include "services/strings/StringArray.h"
#include "services/strings/StringSpace.h"
#include "sorter/Locations.h"
#include "sorter/Passes.h"
#include "sorter/Variables.h"

namespace subjsort {

void LoadLineTable() {
    OpenChannel(InputName, 1, Access::Input, location::OpenInput);
    // LineCount is 0..32767 here, so it fits the 16-bit bound; 0 raises 9.
    CreateStringArray(LineTable, 1, static_cast<std::int16_t>(LineCount), location::CreateLineTable);

    // Each line read is handed to its element without a copy. The elements
    // are found once: LineIndex stays within the bounds just created
    // (bench/TRICKS.md: C13).
    const std::int32_t limit = LineCount;
    StringRef* const elements = &ArrayElement(LineTable, 1, location::None);
    for (LineIndex = 1; LineIndex <= limit; ++LineIndex) {
        StringRef line = ReadLine(1, location::ReadLine);
        AssignFresh(elements[LineIndex - 1], line);
    }
    CloseChannel(1, location::CloseAfterLoad);
}

}  // namespace subjsort
