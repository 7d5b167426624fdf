// Helpers of the row grid's tests (row_grid_test.cc, row_sort_test.cc,
// value_index_test.cc, text_arena_test.cc): small grids, their cells as
// text, and the range searches next to plain scans.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/case_fold.h"
#include "support/row_grid.h"

namespace orvane::grid_test {

inline constexpr int16_t kName = 0;  // text column of the grids built by MakeGrid
inline constexpr int16_t kSize = 1;  // integer column of the grids built by MakeGrid

inline std::u16string U16(std::string_view ascii) {
  return std::u16string(ascii.begin(), ascii.end());
}

inline std::u16string Number(int64_t value) { return U16(std::to_string(value)); }

inline std::u16string Text(const CRowGrid& grid, int32_t row, int16_t col) {
  return std::u16string(grid.CellView(row, col));
}

// The texts of one column, top to bottom.
inline std::vector<std::u16string> ColumnTexts(const CRowGrid& grid, int16_t col) {
  std::vector<std::u16string> texts;
  for (int32_t row = 0; row < grid.RowCount(); ++row) texts.push_back(Text(grid, row, col));
  return texts;
}

// A grid with a text column (kName) and an integer column (kSize), one row
// per name; the size of row i is i.
inline CRowGrid MakeGrid(const std::vector<std::u16string>& names) {
  CRowGrid grid;
  EXPECT_EQ(grid.DefineColumn(u"Name", kColumnText), kName);
  EXPECT_EQ(grid.DefineColumn(u"Size", kColumnInteger), kSize);
  for (const std::u16string& name : names) {
    const int32_t row = grid.InsertRow();
    grid.SetCellText(row, kName, name);
    grid.SetCellInt(row, kSize, row);
  }
  return grid;
}

struct Range {
  bool found;
  int32_t first;
  int32_t last;
  bool operator==(const Range&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Range& range) {
  return out << (range.found ? "found " : "none ") << range.first << ".." << range.last;
}

inline Range FindRangeOf(const CRowGrid& grid, int16_t col, std::u16string_view value) {
  Range range{false, 99, 99};
  range.found = grid.FindRange(&range.first, &range.last, 1, col, value);
  return range;
}

inline Range FindPrefixOf(const CRowGrid& grid, int16_t col, std::u16string_view value, int32_t n) {
  Range range{false, 99, 99};
  range.found = grid.FindPrefixRange(&range.first, &range.last, n, 1, col, value);
  return range;
}

// The lowest and highest row whose cell satisfies `match`, by a plain scan.
inline Range ScanFor(const CRowGrid& grid, int16_t col,
                     const std::function<bool(std::u16string_view)>& match) {
  Range range{false, -1, -1};
  for (int32_t row = 0; row < grid.RowCount(); ++row) {
    if (!match(grid.CellView(row, col))) continue;
    if (!range.found) range.first = row;
    range.found = true;
    range.last = row;
  }
  return range;
}

using Names = std::vector<std::u16string>;

// The text with its ASCII letters in upper or in lower case.
inline std::u16string AsciiCase(std::u16string_view text, bool upper) {
  std::u16string result(text);
  for (char16_t& unit : result) {
    if (upper && unit >= u'a' && unit <= u'z') unit -= 0x20;
    if (!upper && unit >= u'A' && unit <= u'Z') unit += 0x20;
  }
  return result;
}

inline Range ScanEqual(const CRowGrid& grid, int16_t col, std::u16string_view value) {
  return ScanFor(grid, col, [&](std::u16string_view cell) {
    return EqualText(cell, value, grid.collation());
  });
}

inline Range ScanPrefix(const CRowGrid& grid, int16_t col, std::u16string_view prefix) {
  return ScanFor(grid, col, [&](std::u16string_view cell) {
    return StartsWithText(cell, prefix, grid.collation());
  });
}

}  // namespace orvane::grid_test
