// Display.cpp - the filter host's screen: cells in memory, read back as the command's report.
#include "platform/filter/Machine.h"

namespace subjsort::filter {

namespace {
// The row of the error trap that asks for a key, which no one is asked for here.
constexpr char kKeyWait[] = "Press any key to continue...\n";
}  // namespace

int FilterPlatform::ScreenColumns() { return screen_.Columns(); }
int FilterPlatform::ScreenRows() { return screen_.Rows(); }
bool FilterPlatform::TwoColourGraphicsMode() { return false; }
bool FilterPlatform::GraphicsMode() { return false; }

void FilterPlatform::PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    screen_.Put(row, column, character, attribute);
}

void FilterPlatform::ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) {
    screen_.ScrollUp(top, left, bottom, right, attribute);
}

void FilterPlatform::SetCursor(int, int) {}
void FilterPlatform::SetBorder(std::uint8_t) {}
void FilterPlatform::HideCursor() {}
void FilterPlatform::RestoreDisplay() {}

std::string FilterPlatform::ScreenReport() const {
    std::string rows = screen_.TextRows();
    std::string report;
    for (std::size_t start = 0; start < rows.size();) {
        std::size_t end = rows.find('\n', start);
        end = end == std::string::npos ? rows.size() : end + 1;
        if (rows.compare(start, end - start, kKeyWait) != 0) report.append(rows, start, end - start);
        start = end;
    }
    return report;
}

}  // namespace subjsort::filter
