// CellGrid.cpp - writing and scrolling a screen of cells kept in memory.
#include "platform/hosted/CellGrid.h"

#include "platform/hosted/Glyphs.h"

namespace subjsort::hosted {

// Keeps a screen as one row-major vector of cells, changed by position and read back as text. Put
// marks its cell known, while ScrollUp moves cells together with their known flag, so the text
// readers still see unwritten cells as blanks.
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
    // Goes downwards so that each row is read before it is overwritten. A one-row rectangle skips
    // this and is only blanked.
    for (int row = top; row < bottom; ++row)
        for (int column = left; column <= right; ++column) At(row, column) = At(row + 1, column);
    for (int column = left; column <= right; ++column) At(bottom, column) = Cell{' ', attribute, true};
}

std::string CellGrid::TextRows() const {
    std::string out;
    for (int row = 1; row <= rows_; ++row) {
        std::string line;
        std::size_t keep = 0;
        for (int column = 1; column <= columns_; ++column) {
            const Cell& cell = At(row, column);
            std::uint8_t character = cell.known ? cell.character : ' ';
            AppendGlyph(line, character);
            // Counts bytes, not columns, since a glyph can take three; the cut below therefore
            // never splits one.
            if (!IsBlankGlyph(character)) keep = line.size();
        }
        if (keep == 0) continue;
        line.resize(keep);
        out += line;
        out += '\n';
    }
    return out;
}

bool CellGrid::HoldsOnlyFirstRow() const {
    // Row 1 fills indexes 0 to columns_ - 1, so with 80 columns the scan starts at 80.
    for (std::size_t cell = static_cast<std::size_t>(columns_); cell < cells.size(); ++cell) {
        if (cells[cell].known && !IsBlankGlyph(cells[cell].character)) return false;
    }
    return true;
}

}  // namespace subjsort::hosted
