// Display.cpp - the test double's screen: a grid of cells that tests read back.
#include <cstdlib>

#include "platform/test/Machine.h"

namespace subjsort::test {

std::string TestPlatform::Row(int row) const {
    std::string text;
    for (int column = 1; column <= screen.Columns(); ++column)
        text += static_cast<char>(screen.At(row, column).character);
    return text;
}

std::string TestPlatform::RowText(int row) const {
    std::string text = Row(row);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

std::uint8_t TestPlatform::AttributeAt(int row, int column) const {
    return screen.At(row, column).attribute;
}

void TestPlatform::PutCell(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    // A cell outside the screen is a core bug: stop loudly.
    if (!screen.Contains(row, column)) std::abort();
    screen.Put(row, column, character, attribute);
    At(Moment::PutCell);
}

void TestPlatform::ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) {
    screen.ScrollUp(top, left, bottom, right, attribute);
}

void TestPlatform::SetCursor(int row, int column) {
    cursorRow = row;
    cursorColumn = column;
}

void TestPlatform::RestoreDisplay() {
    cursorHidden = false;
    displayRestored = true;
}

}  // namespace subjsort::test
