// CellGrid.h - a screen of character cells kept in memory, for the hosted hosts.
//
// Rows and columns count from 1, as the platform's display does. A cell
// remembers whether the program ever wrote it, so that a host drawing on a
// real terminal can leave alone what the program never touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace subjsort::hosted {

struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 7;
    bool known = false;   // written by the program (or, on a host's copy, drawn)
};

class CellGrid {
public:
    CellGrid() = default;
    CellGrid(int columns, int rows) { Resize(columns, rows); }

    // Every cell a blank never written.
    void Resize(int columns, int rows);
    int Columns() const { return columns_; }
    int Rows() const { return rows_; }

    bool Contains(int row, int column) const {
        return row >= 1 && row <= rows_ && column >= 1 && column <= columns_;
    }
    Cell& At(int row, int column) { return cells[Index(row, column)]; }
    const Cell& At(int row, int column) const { return cells[Index(row, column)]; }

    // Writes one cell (marked known); a cell outside the grid is ignored.
    void Put(int row, int column, std::uint8_t character, std::uint8_t attribute);
    // Moves rows top+1..bottom of the rectangle up by one and fills the
    // bottom row with known blanks in `attribute`. The rectangle is clipped
    // to the grid.
    void ScrollUp(int top, int left, int bottom, int right, std::uint8_t attribute);

    // The rows that hold text, as UTF-8 glyphs, each ended by a line feed,
    // trailing blanks left out; cells never written count as blanks.
    std::string TextRows() const;
    // True when nothing below the first row (the banner) holds text: the
    // screen of a normal run, which a headless run does not write out.
    bool HoldsOnlyFirstRow() const;

    // Row by row, left to right.
    std::vector<Cell> cells;

private:
    std::size_t Index(int row, int column) const {
        return static_cast<std::size_t>((row - 1) * columns_ + (column - 1));
    }

    int columns_ = 0;
    int rows_ = 0;
};

}  // namespace subjsort::hosted
