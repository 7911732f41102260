// CellGrid.cpp - writing and scrolling a screen of cells kept in memory.
#include "platform/hosted/CellGrid.h"

namespace subjsort::hosted {

void CellGrid::Resize(int columns, int rows) {
    // The size changes only once the cells are there.
    cells.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), Cell{});
    columns_ = columns;
    rows_ = rows;
}

void CellGrid::Put(int row, int column, std::uint8_t character, std::uint8_t attribute) {
    if (Contains(row, column)) At(row, column) = Cell{character, attribute, true};
}

void CellGrid::ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute) {
    if (top < 1) top = 1;
    if (left < 1) left = 1;
    if (bottom > rows_) bottom = rows_;
    if (right > columns_) right = columns_;
    if (bottom < top || right < left) return;
    for (int row = top; row < bottom; ++row)
        for (int column = left; column <= right; ++column) At(row, column) = At(row + 1, column);
    for (int column = left; column <= right; ++column) At(bottom, column) = Cell{' ', attribute, true};
}

}  // namespace subjsort::hosted
