#include "support/row_grid.h"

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

namespace orvane {
namespace {

constexpr int16_t kName = 0;  // text column of the grids built by MakeGrid
constexpr int16_t kSize = 1;  // integer column of the grids built by MakeGrid

std::u16string U16(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::u16string Number(int64_t value) { return U16(std::to_string(value)); }

std::u16string Text(const CRowGrid& grid, int32_t row, int16_t col) {
  return std::u16string(grid.CellView(row, col));
}

// The texts of one column, top to bottom.
std::vector<std::u16string> ColumnTexts(const CRowGrid& grid, int16_t col) {
  std::vector<std::u16string> texts;
  for (int32_t row = 0; row < grid.RowCount(); ++row) texts.push_back(Text(grid, row, col));
  return texts;
}

// A grid with a text column (kName) and an integer column (kSize), one row
// per name; the size of row i is i.
CRowGrid MakeGrid(const std::vector<std::u16string>& names) {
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

std::ostream& operator<<(std::ostream& out, const Range& range) {
  return out << (range.found ? "found " : "none ") << range.first << ".." << range.last;
}

Range FindRangeOf(const CRowGrid& grid, int16_t col, std::u16string_view value) {
  Range range{false, 99, 99};
  range.found = grid.FindRange(&range.first, &range.last, 1, col, value);
  return range;
}

Range FindPrefixOf(const CRowGrid& grid, int16_t col, std::u16string_view value, int32_t n) {
  Range range{false, 99, 99};
  range.found = grid.FindPrefixRange(&range.first, &range.last, n, 1, col, value);
  return range;
}

// The lowest and highest row whose cell satisfies `match`, by a plain scan.
Range ScanFor(const CRowGrid& grid, int16_t col,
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

// --- Columns and rows -------------------------------------------------------

TEST(RowGridTest, DefinesColumnsAndRejectsUnknownTypes) {
  CRowGrid grid;
  EXPECT_EQ(grid.ColumnCount(), 0);
  EXPECT_EQ(grid.RowCount(), 0);
  EXPECT_EQ(grid.DefineColumn(u"Path", kColumnText), 0);
  EXPECT_EQ(grid.DefineColumn(u"Length", kColumnInteger, 12), 1);
  EXPECT_EQ(grid.DefineColumn(u"Checksum", kColumnText, 40, CellAlign::kDefault), 2);
  for (const int type : {0, 1, -1, 3, 5, -8, -10}) {
    EXPECT_THROW(grid.DefineColumn(u"Bad", type), std::invalid_argument) << type;
  }
  EXPECT_EQ(grid.ColumnCount(), 3);
}

TEST(RowGridTest, ColumnAddedToRowsHasEmptyCells) {
  CRowGrid grid = MakeGrid({u"a", u"b"});
  const int16_t text = grid.DefineColumn(u"Note", kColumnText);
  const int16_t number = grid.DefineColumn(u"Count", kColumnInteger);
  for (int32_t row = 0; row < 2; ++row) {
    EXPECT_EQ(Text(grid, row, text), u"");
    EXPECT_EQ(Text(grid, row, number), u"");
    EXPECT_EQ(grid.CellInt64(row, number), 0);
  }
  grid.SetCellText(1, text, u"note");
  grid.SetCellInt64(1, number, 7);
  EXPECT_EQ(Text(grid, 1, text), u"note");
  EXPECT_EQ(grid.CellInt64(1, number), 7);
  EXPECT_EQ(grid.FindRow(0, text, u"note"), 1);
}

TEST(RowGridTest, InsertRowPlacesRowsAndRejectsBadPositions) {
  CRowGrid grid = MakeGrid({});
  EXPECT_EQ(grid.InsertRow(), 0);
  grid.SetCellText(0, kName, u"b");
  EXPECT_EQ(grid.InsertRow(-1), 1);
  grid.SetCellText(1, kName, u"d");
  EXPECT_EQ(grid.InsertRow(0), 0);
  grid.SetCellText(0, kName, u"a");
  EXPECT_EQ(grid.InsertRow(2), 2);
  grid.SetCellText(2, kName, u"c");
  EXPECT_EQ(grid.InsertRow(4), 4);  // RowCount() appends
  grid.SetCellText(4, kName, u"e");
  EXPECT_EQ(ColumnTexts(grid, kName), (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"e"}));

  for (const int32_t position :
       {-2, 6, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    EXPECT_THROW(grid.InsertRow(position), std::out_of_range) << position;
  }
  EXPECT_EQ(grid.RowCount(), 5);

  const int32_t fresh = grid.InsertRow(3);
  EXPECT_EQ(Text(grid, fresh, kName), u"");
  EXPECT_EQ(grid.CellText(fresh, kName)[0], u'\0');
  EXPECT_EQ(Text(grid, fresh, kSize), u"");
  EXPECT_EQ(grid.CellInt64(fresh, kSize), 0);
  EXPECT_EQ(grid.CellInt64(fresh, kName), 0);
  EXPECT_EQ(Text(grid, 4, kName), u"d");
}

// --- Cell contents ----------------------------------------------------------

TEST(RowGridTest, TextCellsKeepEveryCodeUnit) {
  const char16_t lone_surrogate[] = {u'x', 0xDC80, u'y'};
  const std::vector<std::u16string> texts = {
      u"",
      u"a",
      u"C:\\dir\\file name.txt",
      u"\u00e9t\u00e9 \u00ff",
      u"\u03a9\u4e2d\u6587",
      u"\U0001F600 emoji",
      std::u16string(lone_surrogate, 3),
      std::u16string(u"a\0b", 3),
      std::u16string(3000, u'q'),
      std::u16string(300000, u'\u0416'),  // longer than a shared chunk takes
  };
  CRowGrid grid = MakeGrid(texts);
  for (int32_t row = 0; row < grid.RowCount(); ++row) {
    const std::u16string& expected = texts[static_cast<std::size_t>(row)];
    EXPECT_EQ(Text(grid, row, kName), expected) << row;
    const char16_t* text = grid.CellText(row, kName);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), text)) << row;
    EXPECT_EQ(text[expected.size()], u'\0') << row;
  }
}

TEST(RowGridTest, OverwritingTextLeavesOtherCellsAlone) {
  CRowGrid grid = MakeGrid({u"before", u"middle cell", u"after"});
  for (const std::u16string text :
       {u"a longer text than before", u"short", u"", u"\u4e2d\u6587 again", u"x", u"middle cell"}) {
    grid.SetCellText(1, kName, text);
    EXPECT_EQ(Text(grid, 1, kName), text);
    EXPECT_EQ(grid.CellText(1, kName)[text.size()], u'\0');
    EXPECT_EQ(Text(grid, 0, kName), u"before");
    EXPECT_EQ(Text(grid, 2, kName), u"after");
  }
}

TEST(RowGridTest, IntegersKeepAll64Bits) {
  const int64_t values[] = {0,
                            1,
                            -1,
                            (int64_t{1} << 32) + 5,
                            -(int64_t{1} << 40),
                            1234567890123,
                            std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()};
  CRowGrid grid = MakeGrid({});
  for (const int64_t value : values) {
    const int32_t row = grid.InsertRow();
    grid.SetCellInt64(row, kSize, value);
    grid.SetCellInt64(row, kName, value);  // a text column keeps the decimal text
  }
  for (int32_t row = 0; row < grid.RowCount(); ++row) {
    const int64_t value = values[row];
    for (const int16_t col : {kSize, kName}) {
      EXPECT_EQ(grid.CellInt64(row, col), value) << col;
      EXPECT_EQ(Text(grid, row, col), Number(value)) << col;
      EXPECT_EQ(std::u16string(grid.CellText(row, col)), Number(value)) << col;
    }
  }
  grid.SetCellInt(0, kSize, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(grid.CellInt64(0, kSize), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(Text(grid, 0, kSize), u"-2147483648");
}

TEST(RowGridTest, CellInt64ReadsTextAsADecimalNumber) {
  const struct {
    std::u16string text;
    int64_t expected;
  } cases[] = {
      {u"42", 42},
      {u"-17", -17},
      {u"+8", 8},
      {u"007", 7},
      {u"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {u"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {u"9223372036854775808", 0},  // too big
      {u"-9223372036854775809", 0},
      {u"", 0},
      {u"-", 0},
      {u"+", 0},
      {u"abc", 0},
      {u"12x", 0},
      {u" 5", 0},
      {u"5 ", 0},
      {u"1e3", 0},
      {u"--1", 0},
      {u"\u0661\u0662", 0},  // digits of another script
      {u"\uff11", 0},        // fullwidth digit one
  };
  CRowGrid grid = MakeGrid({});
  for (const auto& c : cases) {
    const int32_t row = grid.InsertRow();
    grid.SetCellText(row, kName, c.text);
    EXPECT_EQ(grid.CellInt64(row, kName), c.expected) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(RowGridTest, IntegerColumnTakesNumbersAsText) {
  CRowGrid grid = MakeGrid({u"row"});
  const struct {
    std::u16string text;
    std::u16string reads_as;
  } accepted[] = {
      {u"123", u"123"}, {u"+007", u"7"},
      {u"-0", u"0"},    {u"-9223372036854775808", u"-9223372036854775808"},
      {u"", u""},
  };
  for (const auto& c : accepted) {
    grid.SetCellText(0, kSize, c.text);
    EXPECT_EQ(Text(grid, 0, kSize), c.reads_as);
  }
  grid.SetCellInt(0, kSize, 55);
  for (const std::u16string text : {u"abc", u"12 ", u"1e3", u"99999999999999999999", u"-"}) {
    EXPECT_THROW(grid.SetCellText(0, kSize, text), std::invalid_argument)
        << std::string(text.begin(), text.end());
  }
  EXPECT_EQ(grid.CellInt64(0, kSize), 55);
}

TEST(RowGridTest, RejectsRowsAndColumnsOutOfRange) {
  CRowGrid grid = MakeGrid({u"a", u"b"});
  CRowGrid other = MakeGrid({});
  int32_t first = 0;
  int32_t last = 0;
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"CellText row -1", [&] { grid.CellText(-1, kName); }},
      {"CellText row 2", [&] { grid.CellText(2, kName); }},
      {"CellText col -1", [&] { grid.CellText(0, -1); }},
      {"CellText col 2", [&] { grid.CellText(0, 2); }},
      {"CellView row 2", [&] { grid.CellView(2, kSize); }},
      {"CellInt64 row -1", [&] { grid.CellInt64(-1, kSize); }},
      {"CellInt64 col 2", [&] { grid.CellInt64(0, 2); }},
      {"SetCellText row 2", [&] { grid.SetCellText(2, kName, u"x"); }},
      {"SetCellText col 2", [&] { grid.SetCellText(0, 2, u"x"); }},
      {"SetCellInt row -1", [&] { grid.SetCellInt(-1, kSize, 1); }},
      {"SetCellInt64 col -1", [&] { grid.SetCellInt64(0, -1, 1); }},
      {"SortRows col 2", [&] { grid.SortRows(2); }},
      {"SetSortKey col -1", [&] { grid.SetSortKey(-1); }},
      {"FindRow col 2", [&] { grid.FindRow(0, 2, u"a"); }},
      {"FindRow start -1", [&] { grid.FindRow(-1, kName, u"a"); }},
      {"FindRow start 3", [&] { grid.FindRow(3, kName, u"a"); }},
      {"FindRange col 2", [&] { grid.FindRange(&first, &last, 1, 2, u"a"); }},
      {"FindPrefixRange col -1", [&] { grid.FindPrefixRange(&first, &last, 1, 1, -1, u"a"); }},
      {"CopyRowTo row 2", [&] { grid.CopyRowTo(2, other); }},
      {"CopyRowTo dest row 1", [&] { grid.CopyRowTo(0, other, 1); }},
  };
  for (const auto& [name, call] : calls) EXPECT_THROW(call(), std::out_of_range) << name;
  EXPECT_EQ(other.RowCount(), 0);
  EXPECT_EQ(ColumnTexts(grid, kName), (std::vector<std::u16string>{u"a", u"b"}));
}

TEST(RowGridTest, RejectsBadArguments) {
  CRowGrid grid = MakeGrid({u"a", u"b"});
  CRowGrid fewer_columns;
  fewer_columns.DefineColumn(u"Name", kColumnText);
  CRowGrid other_types;
  other_types.DefineColumn(u"Name", kColumnText);
  other_types.DefineColumn(u"Size", kColumnText);
  int32_t first = 0;
  int32_t last = 0;
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"SortRows order 2", [&] { grid.SortRows(kName, static_cast<SortOrder>(2)); }},
      {"SortRows order 0", [&] { grid.SortRows(kName, static_cast<SortOrder>(0)); }},
      {"SortRows order -1", [&] { grid.SortRows(kSize, static_cast<SortOrder>(-1)); }},
      {"SetSortKey order 2", [&] { grid.SetSortKey(kName, static_cast<SortOrder>(2)); }},
      {"FindRange keys 0", [&] { grid.FindRange(&first, &last, 0, kName, u"a"); }},
      {"FindRange keys 2", [&] { grid.FindRange(&first, &last, 2, kName, u"a"); }},
      {"FindPrefixRange keys 2", [&] { grid.FindPrefixRange(&first, &last, 1, 2, kName, u"a"); }},
      {"FindPrefixRange n > size", [&] { grid.FindPrefixRange(&first, &last, 2, 1, kName, u"a"); }},
      {"FindPrefixRange n < 0", [&] { grid.FindPrefixRange(&first, &last, -1, 1, kName, u"a"); }},
      {"FindPrefixRange integer", [&] { grid.FindPrefixRange(&first, &last, 1, 1, kSize, u"1"); }},
      {"CopyRowTo fewer columns", [&] { grid.CopyRowTo(0, fewer_columns); }},
      {"CopyRowTo other types", [&] { grid.CopyRowTo(0, other_types); }},
  };
  for (const auto& [name, call] : calls) EXPECT_THROW(call(), std::invalid_argument) << name;
  EXPECT_EQ(fewer_columns.RowCount(), 0);
  EXPECT_EQ(other_types.RowCount(), 0);
}

TEST(RowGridTest, CellTextPointersStayValidAcrossReads) {
  CRowGrid grid = MakeGrid({});
  const int32_t rows = 3000;
  for (int32_t row = 0; row < rows; ++row) {
    grid.InsertRow();
    grid.SetCellText(row, kName, u"name " + Number(row));
    if (row % 7 != 0) grid.SetCellInt64(row, kSize, (int64_t{1} << 33) * row - row);
  }
  std::vector<const char16_t*> names;
  std::vector<const char16_t*> sizes;
  for (int32_t row = 0; row < rows; ++row) {
    names.push_back(grid.CellText(row, kName));
    sizes.push_back(grid.CellText(row, kSize));
  }
  // More reads of every cell, views included, in another order.
  for (int32_t row = rows - 1; row >= 0; --row) {
    EXPECT_EQ(grid.CellView(row, kSize), std::u16string_view(grid.CellText(row, kSize)));
    grid.CellView(row, kName);
  }
  for (int32_t row = 0; row < rows; ++row) {
    const std::u16string size = row % 7 == 0 ? u"" : Number((int64_t{1} << 33) * row - row);
    ASSERT_EQ(std::u16string(names[static_cast<std::size_t>(row)]), u"name " + Number(row));
    ASSERT_EQ(std::u16string(sizes[static_cast<std::size_t>(row)]), size);
  }
}

TEST(RowGridTest, SetCellTextTakesViewsOfTheGridItself) {
  CRowGrid grid = MakeGrid({u"first text", u"second", u"third"});
  grid.SetCellInt64(2, kSize, -(int64_t{1} << 36));

  grid.SetCellText(1, kName, grid.CellView(0, kName));
  EXPECT_EQ(Text(grid, 1, kName), u"first text");
  grid.SetCellText(0, kName, grid.CellView(0, kName).substr(6));  // overlaps, shorter
  EXPECT_EQ(Text(grid, 0, kName), u"text");
  grid.SetCellText(0, kName, grid.CellView(0, kName));
  EXPECT_EQ(Text(grid, 0, kName), u"text");
  grid.SetCellText(2, kName, grid.CellView(2, kSize));
  EXPECT_EQ(Text(grid, 2, kName), u"-68719476736");
  grid.SetCellText(0, kSize, grid.CellView(2, kSize));
  EXPECT_EQ(grid.CellInt64(0, kSize), -(int64_t{1} << 36));
  EXPECT_EQ(grid.FindRow(0, kName, u"first text"), 1);
  EXPECT_EQ(grid.FindRow(0, kName, u"text"), 0);
}

// --- Sorting ----------------------------------------------------------------

TEST(RowGridTest, SortRowsOrdersTextByCodeUnits) {
  const char16_t lone_surrogate[] = {0xDC80};
  std::vector<std::u16string> texts = {u"b",          u"a",
                                       u"",           u"ab",
                                       u"B",          u"\u00e9",
                                       u"a\u0100",    u"a\u00ff",
                                       u"a\u00ffz",   u"\uffff",
                                       u"\U0001F600", std::u16string(lone_surrogate, 1),
                                       u"aa",         u"a",
                                       u"Z",          u"\u00e9\u00e9",
                                       u"a b",        std::u16string(u"a\0", 2)};
  CRowGrid grid = MakeGrid(texts);
  grid.SortRows(kName);
  std::stable_sort(texts.begin(), texts.end());
  EXPECT_EQ(ColumnTexts(grid, kName), texts);
  // Unsigned order: a surrogate (D800..DFFF) comes before U+FFFF.
  EXPECT_EQ(grid.FindRow(0, kName, u"\U0001F600") + 2, grid.FindRow(0, kName, u"\uffff"));
}

TEST(RowGridTest, SortRowsOrdersIntegersNumericallyWithEmptyAsZero) {
  CRowGrid grid = MakeGrid({u"big", u"min", u"empty", u"zero", u"minus", u"max", u"small"});
  const std::vector<std::pair<int32_t, int64_t>> values = {{0, int64_t{1} << 32},
                                                           {1, std::numeric_limits<int64_t>::min()},
                                                           {3, 0},
                                                           {4, -3},
                                                           {5, std::numeric_limits<int64_t>::max()},
                                                           {6, 4294967295}};
  grid.SetCellText(2, kSize, u"");
  for (const auto& [row, value] : values) grid.SetCellInt64(row, kSize, value);
  grid.SortRows(kSize);
  EXPECT_EQ(
      ColumnTexts(grid, kName),
      (std::vector<std::u16string>{u"min", u"minus", u"empty", u"zero", u"small", u"big", u"max"}));
  EXPECT_EQ(Text(grid, 2, kSize), u"");
}

TEST(RowGridTest, SortRowsIsStable) {
  // Keys repeat; the tag records the order the rows were in before a sort.
  const std::vector<std::u16string> keys = {u"k2", u"k1", u"k2", u"k3", u"k1", u"k2", u"k1"};
  CRowGrid grid = MakeGrid(keys);
  const int16_t tag = grid.DefineColumn(u"Tag", kColumnInteger);
  for (int32_t row = 0; row < grid.RowCount(); ++row) grid.SetCellInt(row, tag, 100 - row);

  grid.SortRows(kName);
  std::vector<std::u16string> order;
  for (int32_t row = 0; row < grid.RowCount(); ++row) {
    order.push_back(Text(grid, row, kName) + u":" + Text(grid, row, kSize));
  }
  EXPECT_EQ(order, (std::vector<std::u16string>{u"k1:1", u"k1:4", u"k1:6", u"k2:0", u"k2:2",
                                                u"k2:5", u"k3:3"}));

  // Reversed by tag, then by name again: equal names now in reversed order.
  grid.SortRows(tag);
  grid.SortRows(kName);
  order.clear();
  for (int32_t row = 0; row < grid.RowCount(); ++row) {
    order.push_back(Text(grid, row, kName) + u":" + Text(grid, row, kSize));
  }
  EXPECT_EQ(order, (std::vector<std::u16string>{u"k1:6", u"k1:4", u"k1:1", u"k2:5", u"k2:2",
                                                u"k2:0", u"k3:3"}));
}

TEST(RowGridTest, SortKeyBreaksTiesInTheNextSortOnly) {
  // Group, then a name whose order differs from the insertion order.
  CRowGrid grid = MakeGrid({u"g2", u"g1", u"g2", u"g1", u"g2"});
  const int16_t name = grid.DefineColumn(u"Other", kColumnText);
  const std::u16string names[] = {u"e", u"d", u"c", u"b", u"a"};
  for (int32_t row = 0; row < 5; ++row) grid.SetCellText(row, name, names[row]);
  auto names_in_order = [&] { return ColumnTexts(grid, name); };

  grid.SortRows(kName);  // ties keep insertion order
  EXPECT_EQ(names_in_order(), (std::vector<std::u16string>{u"d", u"b", u"e", u"c", u"a"}));

  // Already sorted by the group, yet a pending tie-break still sorts.
  grid.SetSortKey(name);
  grid.SortRows(kName);
  EXPECT_EQ(names_in_order(), (std::vector<std::u16string>{u"b", u"d", u"a", u"c", u"e"}));

  // Put the rows in insertion order, then sort by group again: the tie-break
  // is gone, so ties keep the insertion order.
  grid.SortRows(kSize);
  grid.SortRows(kName);
  EXPECT_EQ(names_in_order(), (std::vector<std::u16string>{u"d", u"b", u"e", u"c", u"a"}));
}

TEST(RowGridTest, InsertingOrSettingTheSortColumnEndsSortedness) {
  // Binary search on rows that are no longer in order would miss these, and
  // SortRows would wrongly do nothing.
  CRowGrid grid = MakeGrid({u"c", u"a", u"b"});
  grid.SortRows(kName);
  grid.InsertRow();  // an empty cell at the end: out of order
  EXPECT_EQ(FindRangeOf(grid, kName, u""), (Range{true, 3, 3}));
  grid.SortRows(kName);
  EXPECT_EQ(ColumnTexts(grid, kName), (std::vector<std::u16string>{u"", u"a", u"b", u"c"}));

  grid.SetCellText(0, kName, u"z");
  EXPECT_EQ(FindRangeOf(grid, kName, u"z"), (Range{true, 0, 0}));
  grid.SortRows(kName);
  EXPECT_EQ(ColumnTexts(grid, kName), (std::vector<std::u16string>{u"a", u"b", u"c", u"z"}));

  // Setting another column keeps the order known.
  grid.SetCellInt(0, kSize, 99);
  EXPECT_EQ(FindRangeOf(grid, kName, u"c"), (Range{true, 2, 2}));
}

// --- Range searches ---------------------------------------------------------

TEST(RowGridTest, FindRangeOnSortedAndUnsortedGrids) {
  const struct {
    bool sorted;
    std::u16string value;
    Range expected;
  } cases[] = {
      // Unsorted rows: b a c a b
      {false, u"b", {true, 0, 4}},  // first and last row
      {false, u"a", {true, 1, 3}},
      {false, u"c", {true, 2, 2}},
      {false, u"x", {false, -1, -1}},
      {false, u"", {false, -1, -1}},
      {false, u"a ", {false, -1, -1}},
      // Sorted: a a b b c
      {true, u"a", {true, 0, 1}},  // first row
      {true, u"b", {true, 2, 3}},
      {true, u"c", {true, 4, 4}},  // last row
      {true, u"0", {false, -1, -1}},
      {true, u"bb", {false, -1, -1}},
      {true, u"d", {false, -1, -1}},
  };
  for (const auto& c : cases) {
    CRowGrid grid = MakeGrid({u"b", u"a", u"c", u"a", u"b"});
    if (c.sorted) grid.SortRows(kName);
    EXPECT_EQ(FindRangeOf(grid, kName, c.value), c.expected)
        << (c.sorted ? "sorted " : "unsorted ") << std::string(c.value.begin(), c.value.end());
  }

  for (const bool sorted : {false, true}) {
    CRowGrid same = MakeGrid({u"s", u"s", u"s", u"s"});
    if (sorted) same.SortRows(kName);
    EXPECT_EQ(FindRangeOf(same, kName, u"s"), (Range{true, 0, 3})) << sorted;
    EXPECT_EQ(FindRangeOf(same, kName, u"t"), (Range{false, -1, -1})) << sorted;
  }
  CRowGrid empty = MakeGrid({});
  empty.SortRows(kName);
  EXPECT_EQ(FindRangeOf(empty, kName, u"s"), (Range{false, -1, -1}));
}

TEST(RowGridTest, FindRangeComparesIntegersNumerically) {
  // Sizes by row: 10, -5, 2^33, empty, 0, 10.
  auto make = [](bool sorted) {
    CRowGrid grid = MakeGrid({u"r0", u"r1", u"r2", u"r3", u"r4", u"r5"});
    const int64_t sizes[] = {10, -5, int64_t{1} << 33, 0, 0, 10};
    for (int32_t row = 0; row < 6; ++row) grid.SetCellInt64(row, kSize, sizes[row]);
    grid.SetCellText(3, kSize, u"");
    if (sorted) grid.SortRows(kSize);  // -5, empty, 0, 10, 10, 2^33
    return grid;
  };
  const struct {
    bool sorted;
    std::u16string value;
    Range expected;
  } cases[] = {
      {false, u"10", {true, 0, 5}},         {false, u"+010", {true, 0, 5}},
      {false, u"0", {true, 3, 4}},          {false, u"-5", {true, 1, 1}},
      {false, u"8589934592", {true, 2, 2}}, {false, u"7", {false, -1, -1}},
      {true, u"-5", {true, 0, 0}},          {true, u"0", {true, 1, 2}},
      {true, u"10", {true, 3, 4}},          {true, u"8589934592", {true, 5, 5}},
      {true, u"11", {false, -1, -1}},       {true, u"-6", {false, -1, -1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindRangeOf(make(c.sorted), kSize, c.value), c.expected)
        << (c.sorted ? "sorted " : "unsorted ") << std::string(c.value.begin(), c.value.end());
  }
}

TEST(RowGridTest, FindPrefixRangeOnSortedAndUnsortedGrids) {
  const std::vector<std::u16string> paths = {u"/a/x", u"/a/y",   u"/b",        u"/a",
                                             u"/ab",  u"/a/x/z", u"/a/\u00e9", u""};
  const struct {
    std::u16string value;
    int32_t n;
  } cases[] = {
      {u"/a/", 3},    {u"/a", 2},      {u"/", 1},         {u"", 0},
      {u"/zzz", 0},   {u"/a/xyz", 4},  {u"/a/x/", 5},     {u"/c", 2},
      {u"/a/x/z", 6}, {u"/a/x/zz", 7}, {u"/a/\u00e9", 4}, {u"/a/\u00e8", 4},
  };
  for (const bool sorted : {false, true}) {
    CRowGrid grid = MakeGrid(paths);
    if (sorted) grid.SortRows(kName);
    for (const auto& c : cases) {
      const std::u16string_view prefix = std::u16string_view(c.value).substr(0, c.n);
      const Range expected = ScanFor(grid, kName, [&](std::u16string_view cell) {
        return cell.substr(0, prefix.size()) == prefix;
      });
      const Range found = FindPrefixOf(grid, kName, c.value, c.n);
      EXPECT_EQ(found, expected) << (sorted ? "sorted " : "unsorted ")
                                 << std::string(c.value.begin(), c.value.end()) << " " << c.n;
      if (sorted && found.found) {
        for (int32_t row = found.first; row <= found.last; ++row) {
          EXPECT_EQ(grid.CellView(row, kName).substr(0, prefix.size()), prefix) << row;
        }
      }
    }
  }
  // Spot checks of the oracle above.
  CRowGrid grid = MakeGrid(paths);
  grid.SortRows(kName);  // "", /a, /a/x, /a/x/z, /a/y, /a/é, /ab, /b
  EXPECT_EQ(FindPrefixOf(grid, kName, u"/a/", 3), (Range{true, 2, 5}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"/", 0), (Range{true, 0, 7}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"/b", 2), (Range{true, 7, 7}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"/a/x/", 5), (Range{true, 3, 3}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"/c", 2), (Range{false, -1, -1}));
}

// --- FindRow ----------------------------------------------------------------

TEST(RowGridTest, FindRowReturnsTheLowestMatchFromStart) {
  CRowGrid grid = MakeGrid({u"x", u"y", u"x", u"", u"x", u"z"});
  const struct {
    int32_t start;
    std::u16string text;
    int32_t expected;
  } cases[] = {
      {0, u"x", 0},  {1, u"x", 2},   {3, u"x", 4}, {5, u"x", -1}, {6, u"x", -1},
      {0, u"y", 1},  {2, u"y", -1},  {0, u"z", 5}, {5, u"z", 5},  {0, u"w", -1},
      {0, u"X", -1}, {0, u"x ", -1}, {0, u"", 3},  {4, u"", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grid.FindRow(c.start, kName, c.text), c.expected)
        << c.start << " " << std::string(c.text.begin(), c.text.end());
  }
}

TEST(RowGridTest, FindRowFollowsSortsInsertsAndOverwrites) {
  CRowGrid grid = MakeGrid({u"d", u"b", u"a", u"c"});
  EXPECT_EQ(grid.FindRow(0, kName, u"a"), 2);  // builds the index

  grid.SortRows(kName);
  for (int32_t row = 0; row < 4; ++row) {
    EXPECT_EQ(grid.FindRow(0, kName, grid.CellView(row, kName)), row);
  }

  // Inserted in the middle: rows below move down one.
  grid.InsertRow(1);
  EXPECT_EQ(grid.FindRow(0, kName, u"a"), 0);
  EXPECT_EQ(grid.FindRow(0, kName, u"b"), 2);
  EXPECT_EQ(grid.FindRow(0, kName, u"d"), 4);
  EXPECT_EQ(grid.FindRow(0, kName, u""), 1);
  grid.SetCellText(1, kName, u"new");
  EXPECT_EQ(grid.FindRow(0, kName, u"new"), 1);
  EXPECT_EQ(grid.FindRow(0, kName, u""), -1);

  // Overwritten: the old text is gone, the new one is found.
  grid.SetCellText(2, kName, u"c");  // was "b"
  EXPECT_EQ(grid.FindRow(0, kName, u"b"), -1);
  EXPECT_EQ(grid.FindRow(0, kName, u"c"), 2);
  EXPECT_EQ(grid.FindRow(3, kName, u"c"), 3);
  grid.SetCellText(2, kName, u"");
  EXPECT_EQ(grid.FindRow(0, kName, u"c"), 3);
  EXPECT_EQ(grid.FindRow(0, kName, u""), 2);

  // Sorted again after the changes.
  grid.SortRows(kName);  // "", a, c, d, new
  EXPECT_EQ(grid.FindRow(0, kName, u"new"), 4);
  EXPECT_EQ(grid.FindRow(0, kName, u"c"), 2);
  EXPECT_EQ(grid.FindRow(0, kName, u""), 0);
}

// Rows added after a FindRow are indexed by the next FindRow, with the cells
// they hold by then, however often those were set meanwhile; cells set in
// rows the index already holds are followed at once. Rows come appended,
// inserted in the middle and copied from another grid, and take values both
// new and already indexed, so that the index also gains its chain links late.
TEST(RowGridTest, FindRowAfterRowsAddedWithoutLookups) {
  CRowGrid grid = MakeGrid({u"d", u"b", u"a"});
  EXPECT_EQ(grid.FindRow(0, kName, u"a"), 2);
  EXPECT_EQ(grid.FindRow(0, kSize, u"2"), 2);
  const int32_t row = grid.InsertRow(-1);
  grid.SetCellText(row, kName, u"x");
  grid.SetCellText(row, kName, u"e");  // "x" is never indexed
  grid.SetCellInt(row, kSize, 7);
  grid.SetCellText(0, kName, u"c");  // was "d", indexed
  grid.InsertRow(1);                 // rows: c, (empty), b, a, e
  grid.SetCellText(1, kName, u"b");  // a value met twice
  grid.SetCellInt(1, kSize, 2);
  const CRowGrid other = MakeGrid({u"a", u"f"});
  other.CopyRowTo(0, grid, -1);  // a, size 0
  other.CopyRowTo(1, grid, 0);   // f, size 1; rows: f, c, b, b, a, e, a
  EXPECT_EQ(grid.FindRow(0, kName, u"e"), 5);
  EXPECT_EQ(grid.FindRow(0, kName, u"x"), -1);
  EXPECT_EQ(grid.FindRow(0, kName, u"d"), -1);
  EXPECT_EQ(grid.FindRow(0, kName, u"c"), 1);
  EXPECT_EQ(grid.FindRow(0, kName, u"f"), 0);
  EXPECT_EQ(grid.FindRow(0, kName, u"b"), 2);
  EXPECT_EQ(grid.FindRow(3, kName, u"b"), 3);
  EXPECT_EQ(grid.FindRow(0, kName, u"a"), 4);
  EXPECT_EQ(grid.FindRow(5, kName, u"a"), 6);
  EXPECT_EQ(grid.FindRow(0, kSize, u"2"), 2);
  EXPECT_EQ(grid.FindRow(3, kSize, u"2"), 4);
  EXPECT_EQ(grid.FindRow(0, kSize, u"7"), 5);
  // Then changed again, now that the index holds them.
  grid.SetCellText(3, kName, u"g");
  grid.SetCellText(5, kName, u"");
  EXPECT_EQ(grid.FindRow(0, kName, u"g"), 3);
  EXPECT_EQ(grid.FindRow(3, kName, u"b"), -1);
  EXPECT_EQ(grid.FindRow(0, kName, u"e"), -1);
  EXPECT_EQ(grid.FindRow(0, kName, u""), 5);
}

TEST(RowGridTest, FindRowInIntegerColumnsMatchesTheDecimalText) {
  CRowGrid grid = MakeGrid({u"a", u"b", u"c", u"d", u"e", u"f"});
  const int64_t sizes[] = {5, -3, 5, 0, int64_t{1} << 40, 0};
  for (int32_t row = 0; row < 6; ++row) grid.SetCellInt64(row, kSize, sizes[row]);
  grid.SetCellText(5, kSize, u"");
  const struct {
    int32_t start;
    std::u16string text;
    int32_t expected;
  } cases[] = {
      {0, u"5", 0},   {1, u"5", 2},   {3, u"5", -1},
      {0, u"+5", -1}, {0, u"05", -1}, {0, u"-3", 1},
      {0, u"0", 3},   {0, u"-0", -1}, {0, u"1099511627776", 4},
      {0, u"", 5},    {0, u"x", -1},  {0, u"99999999999999999999", -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(grid.FindRow(c.start, kSize, c.text), c.expected)
        << c.start << " " << std::string(c.text.begin(), c.text.end());
  }
  grid.SetCellInt(2, kSize, 6);
  EXPECT_EQ(grid.FindRow(1, kSize, u"5"), -1);
  EXPECT_EQ(grid.FindRow(0, kSize, u"6"), 2);
}

TEST(RowGridTest, FindRowWithManyRowsSharingAValue) {
  // More equal values than a chain is walked for. Sizes: 7 every fifth row,
  // else 0 or empty or the row number; empty cells sort among the zeros.
  auto make = [] {
    CRowGrid grid = MakeGrid({});
    for (int32_t i = 0; i < 300; ++i) {
      const int32_t row = grid.InsertRow();
      grid.SetCellText(row, kName, i % 3 == 1 ? u"same" : u"other " + Number(i));
      const int64_t size = i % 5 == 0 ? 7 : (i % 3 == 0 ? 0 : i);
      grid.SetCellText(row, kSize, i % 5 != 0 && i % 3 == 1 ? u"" : Number(size));
    }
    EXPECT_EQ(grid.FindRow(0, kName, u"other 0"), 0);  // the index exists before any sort
    EXPECT_EQ(grid.FindRow(0, kSize, u"7"), 0);
    return grid;
  };
  const std::vector<std::pair<int16_t, std::u16string>> searches = {
      {kName, u"same"}, {kSize, u"7"}, {kSize, u"0"}, {kSize, u""}};
  for (const auto& [col, value] : searches) {
    for (const int sorted_by : {-1, static_cast<int>(kName), static_cast<int>(kSize)}) {
      CRowGrid grid = make();
      if (sorted_by >= 0) grid.SortRows(static_cast<int16_t>(sorted_by));
      std::vector<int32_t> expected;
      for (int32_t row = 0; row < grid.RowCount(); ++row) {
        if (grid.CellView(row, col) == value) expected.push_back(row);
      }
      ASSERT_GT(expected.size(), 40u);
      std::vector<int32_t> found;
      for (int32_t row = grid.FindRow(0, col, value); row >= 0;
           row = grid.FindRow(row + 1, col, value)) {
        found.push_back(row);
      }
      EXPECT_EQ(found, expected) << "column " << col << " sorted by " << sorted_by << " "
                                 << std::string(value.begin(), value.end());
    }
  }
}

// Random inserts, overwrites and sorts, with every FindRow checked against a
// scan, so that the index is exercised through growth, long chains and the
// removal of chain heads and of whole values.
TEST(RowGridTest, FindRowAgreesWithAScanUnderRandomChanges) {
  std::mt19937 random(12345);
  auto pick = [&](int32_t bound) {
    return static_cast<int32_t>(std::uniform_int_distribution<int32_t>(0, bound - 1)(random));
  };
  CRowGrid grid = MakeGrid({});
  // Even numbers give values that few rows share, odd ones values that many do.
  auto value_text = [&](int32_t v) {
    if (v == 0) return std::u16string();
    return v % 2 == 0 ? u"v" + Number(v % 1500) : u"w" + Number(v % 13);
  };
  for (int step = 0; step < 6000; ++step) {
    const int32_t rows = grid.RowCount();
    const int action = pick(10);
    if (action < 3 || rows == 0) {
      const int32_t row = grid.InsertRow(pick(rows + 2) - 1);
      grid.SetCellText(row, kName, value_text(pick(rows + 40)));
      grid.SetCellInt(row, kSize, pick(20));
    } else if (action < 7) {
      const int32_t row = pick(rows);
      grid.SetCellText(row, kName, value_text(pick(rows + 40)));
      if (pick(4) == 0) grid.SetCellText(row, kSize, pick(3) == 0 ? u"" : Number(pick(20)));
    } else if (action == 7) {
      grid.SortRows(pick(2) == 0 ? kName : kSize);
    } else {
      const int16_t col = pick(2) == 0 ? kName : kSize;
      const std::u16string wanted =
          col == kName ? value_text(pick(rows + 40)) : (pick(5) == 0 ? u"" : Number(pick(20)));
      const int32_t start = pick(rows + 1);
      int32_t expected = -1;
      for (int32_t row = start; row < rows && expected < 0; ++row) {
        if (grid.CellView(row, col) == wanted) expected = row;
      }
      ASSERT_EQ(grid.FindRow(start, col, wanted), expected) << "step " << step;
    }
  }
  for (int32_t row = 0; row < grid.RowCount(); ++row) {
    const int32_t found = grid.FindRow(0, kName, grid.CellView(row, kName));
    ASSERT_LE(found, row);
    ASSERT_EQ(grid.CellView(found, kName), grid.CellView(row, kName));
  }
}

// Few distinct values keep the index's table small and nearly full, so that
// removing a value often has to repair a probe run that wraps around the
// table's end.
TEST(RowGridTest, FindRowSurvivesChurnInASmallIndex) {
  std::mt19937 random(777);
  std::uniform_int_distribution<int32_t> value_of(0, 39);
  std::uniform_int_distribution<int32_t> row_of(0, 10);
  CRowGrid grid = MakeGrid({});
  for (int32_t row = 0; row < 11; ++row) {
    grid.InsertRow();
    grid.SetCellText(row, kName, u"value " + Number(row));
  }
  grid.FindRow(0, kName, u"value 0");
  for (int step = 0; step < 3000; ++step) {
    grid.SetCellText(row_of(random), kName, u"value " + Number(value_of(random)));
    for (int32_t value = 0; value < 40; ++value) {
      const std::u16string text = u"value " + Number(value);
      int32_t expected = -1;
      for (int32_t row = 0; row < grid.RowCount() && expected < 0; ++row) {
        if (grid.CellView(row, kName) == text) expected = row;
      }
      ASSERT_EQ(grid.FindRow(0, kName, text), expected) << "step " << step;
    }
  }
}

// An index built while every value is distinct keeps no chain links; a value
// met a second time later (by an insert or an overwrite) must still be found
// in every row holding it, whichever way rows map to records.
TEST(RowGridTest, FindRowWhenAValueTurnsUpTwiceLate) {
  for (const bool insert_in_middle : {false, true}) {
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < 500; ++i) names.push_back(u"unique " + Number(i));
    CRowGrid grid = MakeGrid(names);
    ASSERT_EQ(grid.FindRow(0, kName, u"unique 250"), 250);
    if (insert_in_middle) {
      grid.SetCellText(grid.InsertRow(100), kName, u"unique 250");  // rows 100.. move down
      EXPECT_EQ(grid.FindRow(0, kName, u"unique 250"), 100);
      EXPECT_EQ(grid.FindRow(101, kName, u"unique 250"), 251);
      EXPECT_EQ(grid.FindRow(252, kName, u"unique 250"), -1);
      EXPECT_EQ(grid.FindRow(0, kName, u"unique 499"), 500);
    } else {
      grid.SetCellText(grid.InsertRow(), kName, u"unique 250");
      EXPECT_EQ(grid.FindRow(0, kName, u"unique 250"), 250);
      EXPECT_EQ(grid.FindRow(251, kName, u"unique 250"), 500);
    }
    // An overwrite makes a third holder, then takes the first one away.
    grid.SetCellText(7, kName, u"unique 250");
    grid.SetCellText(insert_in_middle ? 100 : 250, kName, u"gone");
    std::vector<int32_t> found;
    for (int32_t row = grid.FindRow(0, kName, u"unique 250"); row >= 0;
         row = grid.FindRow(row + 1, kName, u"unique 250")) {
      found.push_back(row);
    }
    EXPECT_EQ(found, (std::vector<int32_t>{7, insert_in_middle ? 251 : 500})) << insert_in_middle;

    // Sorting by the insertion sizes puts the rows back in the order they
    // were added; then by name, out of it.
    for (const int16_t col : {kSize, kName}) {
      grid.SortRows(col);
      for (int32_t row = 0; row < grid.RowCount(); row += 37) {
        const int32_t first = grid.FindRow(0, kName, grid.CellView(row, kName));
        ASSERT_LE(first, row) << col;
        ASSERT_EQ(grid.CellView(first, kName), grid.CellView(row, kName)) << col;
      }
    }
  }
}

// --- Copies -----------------------------------------------------------------

TEST(RowGridTest, CopyLayoutToGivesExactlyTheseColumns) {
  CRowGrid source = MakeGrid({u"b", u"\u4e2d", u"a"});
  source.SetCellInt64(1, kSize, int64_t{1} << 35);
  source.SetCellText(2, kSize, u"");
  source.SortRows(kName);

  CRowGrid dest;
  for (int i = 0; i < 3; ++i) dest.DefineColumn(u"Old", kColumnInteger);
  dest.InsertRow();
  dest.InsertRow();
  dest.SetSortKey(2);
  source.CopyLayoutTo(dest, false);
  EXPECT_EQ(dest.ColumnCount(), 2);
  EXPECT_EQ(dest.RowCount(), 0);
  for (const int32_t size : {2, 1}) {
    const int32_t row = dest.InsertRow();
    dest.SetCellText(row, kName, u"text");  // a text column now
    dest.SetCellInt(row, kSize, size);
  }
  EXPECT_THROW(dest.SetCellText(0, kSize, u"text"), std::invalid_argument);
  // The pending sort key went with its column: equal names keep their order.
  dest.SortRows(kName);
  EXPECT_EQ(dest.CellInt64(0, kSize), 2);
  EXPECT_NO_THROW(source.CopyRowTo(0, dest));

  source.CopyLayoutTo(dest, true);
  EXPECT_EQ(dest.RowCount(), 3);
  for (int32_t row = 0; row < 3; ++row) {
    for (const int16_t col : {kName, kSize}) {
      EXPECT_EQ(Text(dest, row, col), Text(source, row, col)) << row << " " << col;
    }
  }
  EXPECT_EQ(dest.CellInt64(2, kSize), int64_t{1} << 35);
  EXPECT_EQ(dest.FindRow(0, kName, u"\u4e2d"), 2);
  EXPECT_EQ(FindRangeOf(dest, kName, u"b"), (Range{true, 1, 1}));
  EXPECT_EQ(source.RowCount(), 3);

  source.CopyLayoutTo(source, true);
  EXPECT_EQ(source.RowCount(), 3);
  source.CopyLayoutTo(source, false);
  EXPECT_EQ(source.RowCount(), 0);
  EXPECT_EQ(source.ColumnCount(), 2);
  EXPECT_EQ(source.FindRow(0, kName, u"b"), -1);
  source.InsertRow();
  source.SetCellText(0, kName, u"b");
  EXPECT_EQ(source.FindRow(0, kName, u"b"), 0);
}

TEST(RowGridTest, CopyRowToCopiesWholeRows) {
  CRowGrid source = MakeGrid({u"zero", u"\u00e9\u4e2d", u"two"});
  source.SetCellInt64(1, kSize, -(int64_t{1} << 50));
  source.SetCellText(2, kSize, u"");
  CRowGrid dest;
  source.CopyLayoutTo(dest);

  source.CopyRowTo(1, dest);
  source.CopyRowTo(2, dest, 0);
  source.CopyRowTo(0, dest, -1);
  EXPECT_EQ(ColumnTexts(dest, kName),
            (std::vector<std::u16string>{u"two", u"\u00e9\u4e2d", u"zero"}));
  EXPECT_EQ(Text(dest, 0, kSize), u"");  // an empty integer stays empty
  EXPECT_EQ(dest.CellInt64(1, kSize), -(int64_t{1} << 50));
  EXPECT_EQ(dest.FindRow(0, kName, u"zero"), 2);

  // Within one grid, placed before and after the copied row.
  source.CopyRowTo(2, source, 0);
  source.CopyRowTo(2, source);  // row 2 is now "\u00e9\u4e2d"
  EXPECT_EQ(
      ColumnTexts(source, kName),
      (std::vector<std::u16string>{u"two", u"zero", u"\u00e9\u4e2d", u"two", u"\u00e9\u4e2d"}));
  EXPECT_EQ(source.CellInt64(4, kSize), -(int64_t{1} << 50));
  EXPECT_EQ(source.FindRow(1, kName, u"two"), 3);
}

TEST(RowGridTest, MovedGridKeepsItsContents) {
  CRowGrid grid = MakeGrid({u"a", u"b"});
  CRowGrid moved(std::move(grid));
  EXPECT_EQ(ColumnTexts(moved, kName), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(moved.FindRow(0, kName, u"b"), 1);

  CRowGrid assigned = MakeGrid({u"x"});
  assigned = std::move(moved);
  EXPECT_EQ(ColumnTexts(assigned, kName), (std::vector<std::u16string>{u"a", u"b"}));
  assigned.SetCellText(0, kName, u"c");
  EXPECT_EQ(assigned.FindRow(0, kName, u"c"), 0);

  // A moved-from grid is an empty grid that works.
  EXPECT_EQ(moved.ColumnCount(), 0);
  EXPECT_EQ(moved.RowCount(), 0);
  EXPECT_EQ(moved.DefineColumn(u"Again", kColumnText), 0);
  moved.InsertRow();
  moved.SetCellText(0, 0, u"fresh");
  EXPECT_EQ(moved.FindRow(0, 0, u"fresh"), 0);
}

// --- Shared text ------------------------------------------------------------
// A copied row's text cells share the source grid's text. Whatever either
// grid does afterwards must stay invisible to the other.

// Names for MakeGrid: one long enough for a chunk of its own, empty ones, and
// code units beyond ASCII.
std::vector<std::u16string> SharedTexts() {
  std::vector<std::u16string> texts;
  for (int32_t i = 0; i < 3000; ++i) {
    texts.push_back(i % 10 == 3 ? u"" : u"/shared/\u00e9\u4e2d/" + Number(i) + u".bin");
  }
  texts[1500] = std::u16string(300000, u'\u0416');
  return texts;
}

TEST(RowGridTest, CopiedRowsOutliveTheirSource) {
  const std::vector<std::u16string> texts = SharedTexts();
  const std::vector<std::pair<const char*, std::function<void(std::unique_ptr<CRowGrid>&)>>> ends =
      {
          {"cleared in place", [](auto& source) { source->CopyLayoutTo(*source, false); }},
          {"cleared by a layout", [](auto& source) { MakeGrid({}).CopyLayoutTo(*source, false); }},
          {"replaced by rows", [](auto& source) { MakeGrid({u"x"}).CopyLayoutTo(*source, true); }},
          {"assigned over", [](auto& source) { *source = MakeGrid({u"y"}); }},
          {"destroyed", [](auto& source) { source.reset(); }},
      };
  for (const auto& [how, end] : ends) {
    auto source = std::make_unique<CRowGrid>(MakeGrid(texts));
    CRowGrid rows;  // by CopyRowTo, in reverse order
    source->CopyLayoutTo(rows);
    for (int32_t row = source->RowCount() - 1; row >= 0; --row) source->CopyRowTo(row, rows);
    CRowGrid whole;  // by CopyLayoutTo with rows, after a sort
    source->SortRows(kSize);
    source->CopyLayoutTo(whole, true);
    std::vector<const char16_t*> pointers;
    for (int32_t row = 0; row < whole.RowCount(); ++row) {
      pointers.push_back(whole.CellText(row, kName));
    }

    end(source);
    // The source's memory, if it were freed, would now be taken again.
    std::vector<CRowGrid> fresh;
    for (int i = 0; i < 4; ++i) fresh.push_back(MakeGrid(std::vector<std::u16string>(500, u"?")));

    const int32_t count = static_cast<int32_t>(texts.size());
    ASSERT_EQ(rows.RowCount(), count) << how;
    ASSERT_EQ(whole.RowCount(), count) << how;
    for (int32_t i = 0; i < count; ++i) {
      const std::u16string& text = texts[static_cast<std::size_t>(i)];
      ASSERT_EQ(whole.CellView(i, kName), text) << how << " " << i;
      ASSERT_EQ(whole.CellInt64(i, kSize), i) << how;
      ASSERT_EQ(std::u16string_view(pointers[static_cast<std::size_t>(i)]).substr(0, text.size()),
                text)
          << how;
      ASSERT_EQ(rows.CellView(count - 1 - i, kName), text) << how << " " << i;
    }
    EXPECT_EQ(rows.FindRow(0, kName, texts[17]), count - 1 - 17) << how;
    rows.SortRows(kName);
    const std::u16string prefix = u"/shared/\u00e9\u4e2d/299";  // 299, 2990.. but not 2993
    const Range found = FindPrefixOf(rows, kName, prefix, static_cast<int32_t>(prefix.size()));
    EXPECT_EQ(found, ScanFor(rows, kName, [&](auto cell) { return cell.starts_with(prefix); }))
        << how;
    EXPECT_EQ(found.last - found.first, 9) << how;
  }
}

TEST(RowGridTest, OverwritingASharedCellLeavesTheOtherGridAlone) {
  // Shorter, as long, longer and empty: each way the new text may be placed.
  const std::u16string overwrites[] = {u"s", u"/shared/\u00e9\u4e2d/5.bin",
                                       u"a longer text than all", u""};
  const std::vector<std::u16string> texts = SharedTexts();
  for (const bool in_source : {true, false}) {
    for (const std::u16string& overwrite : overwrites) {
      CRowGrid source = MakeGrid(texts);
      CRowGrid dest;
      source.CopyLayoutTo(dest);
      for (int32_t row = 0; row < 10; ++row) source.CopyRowTo(row, dest);
      source.CopyRowTo(1500, dest);  // the long text
      CRowGrid& changed = in_source ? source : dest;
      const CRowGrid& other = in_source ? dest : source;
      const int32_t long_row = in_source ? 1500 : 10;
      const char16_t* other_text = other.CellText(4, kName);

      changed.SetCellText(4, kName, overwrite);
      changed.SetCellText(long_row, kName, overwrite);
      changed.SetCellInt(4, kSize, -1);
      EXPECT_EQ(Text(changed, 4, kName), overwrite);
      EXPECT_EQ(Text(changed, long_row, kName), overwrite);
      EXPECT_EQ(std::u16string(other_text), texts[4]);
      EXPECT_EQ(Text(other, 4, kName), texts[4]);
      EXPECT_EQ(Text(other, 4, kSize), u"4");
      EXPECT_EQ(Text(other, in_source ? 10 : 1500, kName), texts[1500]);
      EXPECT_EQ(other.FindRow(0, kName, texts[4]), 4);
      EXPECT_EQ(changed.FindRow(0, kName, texts[4]), -1);
    }
  }
}

// The place of a text is overwritten in place only while no other grid, nor
// a copied cell of the same grid, can see it; the sharing ends when the
// other grid lets go of its rows.
TEST(RowGridTest, SharedPlacesAreReusedOnlyOnceNobodyElseSeesThem) {
  CRowGrid grid = MakeGrid({u"first long text", u"second long text", u"third long text"});
  const char16_t* first = grid.CellText(0, kName);
  grid.SetCellText(0, kName, u"first");  // nobody else sees it: in place
  EXPECT_EQ(grid.CellText(0, kName), first);

  CRowGrid other;
  grid.CopyLayoutTo(other);
  grid.CopyRowTo(2, other);
  const char16_t* second = grid.CellText(1, kName);
  grid.SetCellText(1, kName, u"second");  // shares its chunk with `other`
  EXPECT_NE(grid.CellText(1, kName), second);
  other.CopyLayoutTo(other, false);
  grid.SetCellText(0, kName, u"1st");
  EXPECT_EQ(grid.CellText(0, kName), first);
  grid.CopyRowTo(2, other);  // the same text again, into the cleared grid
  EXPECT_EQ(ColumnTexts(other, kName), (std::vector<std::u16string>{u"third long text"}));

  // Two copies of one row in another grid whose source then goes away: the
  // two cells still share one place.
  CRowGrid twice;
  {
    CRowGrid source = MakeGrid({u"copied twice"});
    source.CopyLayoutTo(twice);
    source.CopyRowTo(0, twice);
    source.CopyRowTo(0, twice);
  }
  twice.SetCellText(0, kName, u"once");
  EXPECT_EQ(ColumnTexts(twice, kName), (std::vector<std::u16string>{u"once", u"copied twice"}));

  grid.CopyRowTo(2, grid);  // a copy within the grid shares the text too
  grid.SetCellText(2, kName, u"third");
  EXPECT_EQ(ColumnTexts(grid, kName),
            (std::vector<std::u16string>{u"1st", u"second", u"third", u"third long text"}));
}

TEST(RowGridTest, CopiesBackAndForthAndWithinAGrid) {
  CRowGrid a = MakeGrid({u"alpha text", u"beta text"});
  {
    CRowGrid b;
    a.CopyLayoutTo(b);
    a.CopyRowTo(0, b);
    b.CopyRowTo(0, a);     // back: a's own text, borrowed from b
    b.CopyRowTo(0, b, 0);  // within b: a copy of a borrowed cell
    a.CopyRowTo(1, a, 0);  // within a: a copy of an own cell
    EXPECT_EQ(ColumnTexts(a, kName), (std::vector<std::u16string>{u"beta text", u"alpha text",
                                                                  u"beta text", u"alpha text"}));
    EXPECT_EQ(ColumnTexts(b, kName), (std::vector<std::u16string>{u"alpha text", u"alpha text"}));
    b.SetCellText(1, kName, u"b");
    EXPECT_EQ(Text(b, 0, kName), u"alpha text");
  }
  // Every cell of `a` changed in turn, shorter first: none of the others may
  // follow, whether they share a place or not.
  std::vector<std::u16string> expected = ColumnTexts(a, kName);
  for (int32_t row = 0; row < a.RowCount(); ++row) {
    for (const std::u16string text : {u"x", u"a much longer text than before"}) {
      a.SetCellText(row, kName, text + Number(row));
      expected[static_cast<std::size_t>(row)] = text + Number(row);
      ASSERT_EQ(ColumnTexts(a, kName), expected) << row;
    }
  }
  for (int32_t row = 0; row < a.RowCount(); ++row) {
    EXPECT_EQ(a.FindRow(0, kName, expected[static_cast<std::size_t>(row)]), row);
  }
}

TEST(RowGridTest, CopiesFromManyChunksAndManyGrids) {
  // Rows of one big grid, copied in a shuffled order, and rows of many small
  // grids, each with chunks of its own; the destination then outlives them
  // all and is copied on once more.
  constexpr int32_t kBigRows = 40000;
  constexpr int kSmallGrids = 1500;
  std::vector<std::u16string> big_texts;
  for (int32_t i = 0; i < kBigRows; ++i) {
    big_texts.push_back(u"/big/" + Number(i) +
                        std::u16string(static_cast<std::size_t>(i % 90), u'.'));
  }
  auto big = std::make_unique<CRowGrid>(MakeGrid(big_texts));
  std::vector<std::unique_ptr<CRowGrid>> small;
  for (int i = 0; i < kSmallGrids; ++i) {
    small.push_back(std::make_unique<CRowGrid>(MakeGrid({u"/small/" + Number(i), u"/other"})));
  }
  std::vector<int32_t> order(kBigRows);
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 random(99);
  std::shuffle(order.begin(), order.end(), random);

  CRowGrid dest;
  big->CopyLayoutTo(dest);
  std::vector<std::u16string> expected;
  for (std::size_t i = 0; i < order.size(); ++i) {
    big->CopyRowTo(order[i], dest);
    expected.push_back(big_texts[static_cast<std::size_t>(order[i])]);
    if (i % 25 == 0 && i / 25 < kSmallGrids) {
      small[i / 25]->CopyRowTo(0, dest);
      expected.push_back(u"/small/" + Number(static_cast<int64_t>(i / 25)));
    }
  }
  const std::size_t dest_usage = dest.MemoryUsage();
  EXPECT_LT(dest_usage, big->MemoryUsage() / 4) << dest_usage;  // cell references, not texts

  big.reset();
  std::shuffle(small.begin(), small.end(), random);
  small.clear();
  EXPECT_EQ(ColumnTexts(dest, kName), expected);

  CRowGrid last;
  dest.CopyLayoutTo(last, true);
  dest = MakeGrid({});
  EXPECT_EQ(ColumnTexts(last, kName), expected);
  last.SortRows(kName);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ColumnTexts(last, kName), expected);
  for (std::size_t i = 0; i < expected.size(); i += 101) {
    EXPECT_EQ(last.FindRow(0, kName, expected[i]), static_cast<int32_t>(i));
  }
}

// Random copies between three grids (and within each), overwrites, clears,
// replacements and sorts, checked against plain vectors after every step.
// A text pointer taken from one grid before a step that leaves that grid
// alone must still read the same text afterwards.
TEST(RowGridTest, SharingAgreesWithAModelUnderRandomChanges) {
  struct Row {
    std::u16string name;
    int64_t size;
  };
  std::mt19937 random(4242);
  auto pick = [&](int32_t bound) {
    return static_cast<int32_t>(std::uniform_int_distribution<int32_t>(0, bound - 1)(random));
  };
  auto random_text = [&] {
    const int32_t length = pick(5) == 0 ? 20 + pick(30) : pick(9);
    std::u16string text;
    for (int32_t i = 0; i < length; ++i) text.push_back(static_cast<char16_t>(u'a' + pick(4)));
    return text;
  };
  std::vector<CRowGrid> grids;
  std::vector<std::vector<Row>> model(3);
  for (int i = 0; i < 3; ++i) grids.push_back(MakeGrid({}));

  for (int step = 0; step < 12000; ++step) {
    const int g = pick(3);
    CRowGrid& grid = grids[static_cast<std::size_t>(g)];
    std::vector<Row>& rows = model[static_cast<std::size_t>(g)];
    const int watched = pick(3);
    const char16_t* watched_text = nullptr;
    std::u16string watched_expected;
    if (!model[static_cast<std::size_t>(watched)].empty() && watched != g) {
      const int32_t row =
          pick(static_cast<int32_t>(model[static_cast<std::size_t>(watched)].size()));
      watched_text = grids[static_cast<std::size_t>(watched)].CellText(row, kName);
      watched_expected =
          model[static_cast<std::size_t>(watched)][static_cast<std::size_t>(row)].name;
    }
    // Grids grow to some dozens of rows between the rare clears.
    const int action = pick(200);
    const int32_t count = static_cast<int32_t>(rows.size());
    if (action < 90 || count == 0) {  // a fresh row, or a copy from any grid
      const int from = pick(3);
      const std::vector<Row>& from_rows = model[static_cast<std::size_t>(from)];
      const int32_t position = pick(count + 2) - 1;
      const std::size_t at = position < 0 ? rows.size() : static_cast<std::size_t>(position);
      if (from_rows.empty() || pick(4) == 0) {
        const Row row{random_text(), pick(1000)};
        grid.SetCellText(grid.InsertRow(position), kName, row.name);
        grid.SetCellInt64(position < 0 ? count : position, kSize, row.size);
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), row);
      } else {
        const int32_t source_row = pick(static_cast<int32_t>(from_rows.size()));
        const Row row = from_rows[static_cast<std::size_t>(source_row)];
        grids[static_cast<std::size_t>(from)].CopyRowTo(source_row, grid, position);
        rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), row);
      }
    } else if (action < 160) {  // an overwrite, sometimes with a view of another cell
      const int32_t row = pick(count);
      const int from = pick(3);
      const std::vector<Row>& from_rows = model[static_cast<std::size_t>(from)];
      if (pick(3) == 0 && !from_rows.empty()) {
        const int32_t source_row = pick(static_cast<int32_t>(from_rows.size()));
        const std::u16string text = from_rows[static_cast<std::size_t>(source_row)].name;
        grid.SetCellText(row, kName,
                         grids[static_cast<std::size_t>(from)].CellView(source_row, kName));
        rows[static_cast<std::size_t>(row)].name = text;
      } else {
        const std::u16string text = random_text();
        grid.SetCellText(row, kName, text);
        rows[static_cast<std::size_t>(row)].name = text;
      }
    } else if (action < 190) {
      grid.SortRows(kName);
      std::stable_sort(rows.begin(), rows.end(),
                       [](const Row& x, const Row& y) { return x.name < y.name; });
    } else if (action < 194) {
      const int from = pick(3);
      grids[static_cast<std::size_t>(from)].CopyLayoutTo(grid, true);
      rows = model[static_cast<std::size_t>(from)];
    } else if (action < 197 || count > 150) {
      grid.CopyLayoutTo(grid, false);
      rows.clear();
    } else {
      grid = MakeGrid({});
      rows.clear();
    }

    if (watched_text != nullptr && watched != g) {
      ASSERT_EQ(std::u16string(watched_text), watched_expected) << "step " << step;
    }
    for (int i = 0; i < 3; ++i) {
      const CRowGrid& check = grids[static_cast<std::size_t>(i)];
      const std::vector<Row>& expected = model[static_cast<std::size_t>(i)];
      ASSERT_EQ(check.RowCount(), static_cast<int32_t>(expected.size())) << "step " << step;
      for (int32_t row = 0; row < check.RowCount(); ++row) {
        const Row& want = expected[static_cast<std::size_t>(row)];
        ASSERT_EQ(check.CellView(row, kName), want.name) << "step " << step << " grid " << i;
        ASSERT_EQ(check.CellInt64(row, kSize), want.size) << "step " << step << " grid " << i;
      }
    }
    if (count > 0 && !rows.empty()) {
      const std::u16string& wanted =
          rows[static_cast<std::size_t>(pick(static_cast<int32_t>(rows.size())))].name;
      int32_t expected_row = -1;
      for (std::size_t i = 0; i < rows.size() && expected_row < 0; ++i) {
        if (rows[i].name == wanted) expected_row = static_cast<int32_t>(i);
      }
      ASSERT_EQ(grid.FindRow(0, kName, wanted), expected_row) << "step " << step;
    }
  }
}

// --- Size -------------------------------------------------------------------

TEST(RowGridTest, SearchesManyRowsSortedAndShuffled) {
  constexpr int32_t kRows = 200000;
  std::vector<std::u16string> paths;
  paths.reserve(kRows);
  for (int32_t i = 0; i < kRows; ++i) {
    paths.push_back(u"/data/d" + Number(i % 997) + u"/file" + Number(i) +
                    (i % 50 == 0 ? u"\u00e9\u4e2d" : u".bin"));
  }
  std::mt19937 random(2024);
  std::shuffle(paths.begin(), paths.end(), random);

  CRowGrid grid;
  const int16_t path = grid.DefineColumn(u"Path", kColumnText);
  const int16_t length = grid.DefineColumn(u"Length", kColumnInteger);
  for (int32_t i = 0; i < kRows; ++i) {
    const int32_t row = grid.InsertRow();
    ASSERT_EQ(grid.FindRow(0, path, paths[static_cast<std::size_t>(i)]), -1);
    grid.SetCellText(row, path, paths[static_cast<std::size_t>(i)]);
    grid.SetCellInt64(row, length, (int64_t{1} << 32) + i);
  }

  const std::u16string prefixes[] = {u"/data/d5/", u"/data/d99", u"/data/d996/file996", u"/data/e"};
  auto check_prefixes = [&](bool sorted) {
    for (const std::u16string& prefix : prefixes) {
      Range expected{false, -1, -1};
      for (int32_t i = 0; i < kRows; ++i) {
        if (paths[static_cast<std::size_t>(i)].starts_with(prefix)) {
          if (!expected.found) expected.first = i;
          expected.found = true;
          expected.last = i;
        }
      }
      EXPECT_EQ(FindPrefixOf(grid, path, prefix, static_cast<int32_t>(prefix.size())), expected)
          << sorted << " " << std::string(prefix.begin(), prefix.end());
    }
  };

  for (int32_t i = 0; i < kRows; i += 7) {
    ASSERT_EQ(grid.FindRow(0, path, paths[static_cast<std::size_t>(i)]), i);
  }
  check_prefixes(false);

  grid.SortRows(path);
  std::sort(paths.begin(), paths.end());
  for (int32_t i = 0; i < kRows; i += 7) {
    ASSERT_EQ(grid.CellView(i, path), paths[static_cast<std::size_t>(i)]);
    ASSERT_EQ(grid.FindRow(0, path, paths[static_cast<std::size_t>(i)]), i);
    ASSERT_GE(grid.CellInt64(i, length), int64_t{1} << 32);
  }
  check_prefixes(true);
  EXPECT_EQ(FindRangeOf(grid, path, paths[kRows / 2]), (Range{true, kRows / 2, kRows / 2}));
}

// --- Sorting shortcuts ------------------------------------------------------
//
// Every way SortRows can take (the remembered order, rows already in order,
// runs merged, texts sorted by their leading units, integers counted out)
// must give exactly the order a plain stable sort gives. A model of the grid
// is sorted with std::stable_sort and compared row by row after each sort.

constexpr int16_t kModelId = 0;      // integer, unique: tells the rows apart
constexpr int16_t kModelPath = 1;    // text with shared prefixes and duplicates
constexpr int16_t kModelStatus = 2;  // integer, 0..2 or empty
constexpr int16_t kModelWide = 3;    // integer over the whole 64-bit range
constexpr int16_t kModelHex = 4;     // long texts of few letters
constexpr int16_t kModelColumns = 5;

struct ModelRow {
  int64_t id = 0;
  std::u16string path;
  std::optional<int64_t> status;
  int64_t wide = 0;
  std::u16string hex;
};

int CompareModel(const ModelRow& a, const ModelRow& b, int16_t col) {
  const auto three_way = [](const auto& x, const auto& y) { return (x > y) - (x < y); };
  switch (col) {
    case kModelId:
      return three_way(a.id, b.id);
    case kModelPath:
      return three_way(a.path, b.path);
    case kModelStatus:
      return three_way(a.status.value_or(0), b.status.value_or(0));
    case kModelWide:
      return three_way(a.wide, b.wide);
    default:
      return three_way(a.hex, b.hex);
  }
}

class SortModel {
 public:
  explicit SortModel(uint32_t seed) : random_(seed) {
    grid_.DefineColumn(u"Id", kColumnInteger);
    grid_.DefineColumn(u"Path", kColumnText);
    grid_.DefineColumn(u"Status", kColumnInteger);
    grid_.DefineColumn(u"Wide", kColumnInteger);
    grid_.DefineColumn(u"Hex", kColumnText);
  }

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  // Paths share prefixes, repeat, hold U+0000 and units above 255, and some
  // are prefixes of others.
  std::u16string RandomPath() {
    static const std::u16string kPrefixes[] = {u"", u"/data/common/dir/", u"/data/common/dis",
                                               u"\u00e9\u00e9/"};
    static const char16_t kUnits[] = {u'a', u'b', u'/', u'\0', u'\u0100', u'\uffff', u'z'};
    std::u16string path = kPrefixes[Pick(4)];
    const int length = Pick(4) == 0 ? 30 : Pick(9);
    for (int i = 0; i < length; ++i) path += kUnits[Pick(Pick(3) == 0 ? 7 : 2)];
    return path;
  }

  std::u16string RandomHex() {
    std::u16string hex;
    const int length = Pick(8) == 0 ? Pick(130) : 128;
    for (int i = 0; i < length; ++i) hex += u"0123456789abcdef"[Pick(Pick(2) == 0 ? 2 : 16)];
    return hex;
  }

  void SetCell(std::size_t row, int16_t col) {
    ModelRow& model = rows_[row];
    const int32_t grid_row = static_cast<int32_t>(row);
    switch (col) {
      case kModelPath:
        model.path = Pick(5) == 0 && row > 0 ? rows_[row - 1].path : RandomPath();
        grid_.SetCellText(grid_row, col, model.path);
        break;
      case kModelStatus:
        if (Pick(4) == 0) {
          model.status.reset();
          grid_.SetCellText(grid_row, col, u"");
        } else {
          model.status = Pick(3);
          grid_.SetCellInt64(grid_row, col, *model.status);
        }
        break;
      case kModelWide: {
        static const int64_t kValues[] = {std::numeric_limits<int64_t>::min(), -1, 0, 1,
                                          std::numeric_limits<int64_t>::max()};
        model.wide = Pick(3) == 0 ? kValues[Pick(5)]
                                  : static_cast<int64_t>(random_() * 0x9e3779b97f4a7c15ULL);
        grid_.SetCellInt64(grid_row, col, model.wide);
        break;
      }
      case kModelHex:
        model.hex = RandomHex();
        grid_.SetCellText(grid_row, col, model.hex);
        break;
      default:
        break;
    }
  }

  void InsertRow(int32_t position) {
    const int32_t row = grid_.InsertRow(position);
    rows_.insert(rows_.begin() + row, ModelRow{});
    rows_[static_cast<std::size_t>(row)].id = next_id_;
    grid_.SetCellInt64(row, kModelId, next_id_++);
    for (int16_t col = kModelPath; col < kModelColumns; ++col) {
      SetCell(static_cast<std::size_t>(row), col);
    }
  }

  // Rows at the end whose paths ascend: a long run.
  void AppendSortedPaths(int count) {
    std::vector<std::u16string> paths;
    for (int i = 0; i < count; ++i) paths.push_back(RandomPath());
    std::sort(paths.begin(), paths.end());
    for (const std::u16string& path : paths) {
      InsertRow(-1);
      rows_.back().path = path;
      grid_.SetCellText(grid_.RowCount() - 1, kModelPath, path);
    }
  }

  void Sort(int16_t col, int16_t tie) {
    if (tie >= 0) grid_.SetSortKey(tie);
    grid_.SortRows(col);
    std::stable_sort(rows_.begin(), rows_.end(), [&](const ModelRow& a, const ModelRow& b) {
      const int result = CompareModel(a, b, col);
      if (result != 0 || tie < 0) return result < 0;
      return CompareModel(a, b, tie) < 0;
    });
  }

  // The grid's rows against the model's, and FindRange against the model
  // for a few values of the sorted column.
  void Check(int16_t col, const std::string& what) {
    ASSERT_EQ(grid_.RowCount(), static_cast<int32_t>(rows_.size())) << what;
    for (std::size_t row = 0; row < rows_.size(); ++row) {
      ASSERT_EQ(grid_.CellInt64(static_cast<int32_t>(row), kModelId), rows_[row].id)
          << what << ", row " << row;
    }
    if (rows_.empty()) return;
    for (int probe = 0; probe < 3; ++probe) {
      const std::size_t row = static_cast<std::size_t>(Pick(static_cast<int>(rows_.size())));
      const std::u16string value(grid_.CellView(static_cast<int32_t>(row), col));
      Range expected{false, -1, -1};
      for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (CompareModel(rows_[i], rows_[row], col) != 0) continue;
        if (!expected.found) expected.first = static_cast<int32_t>(i);
        expected.found = true;
        expected.last = static_cast<int32_t>(i);
      }
      ASSERT_EQ(FindRangeOf(grid_, col, value), expected) << what;
    }
  }

  CRowGrid& grid() { return grid_; }
  std::vector<ModelRow>& rows() { return rows_; }

 private:
  std::mt19937_64 random_;
  CRowGrid grid_;
  std::vector<ModelRow> rows_;
  int64_t next_id_ = 0;
};

TEST(RowGridTest, SortsAgreeWithAStableSortUnderRandomChanges) {
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    SortModel model(seed);
    const int initial = model.Pick(3) == 0 ? model.Pick(20) : 200 + model.Pick(1500);
    for (int i = 0; i < initial; ++i) model.InsertRow(-1);
    for (int step = 0; step < 120; ++step) {
      const std::string what = "seed " + std::to_string(seed) + ", step " + std::to_string(step);
      const int action = model.Pick(10);
      const int32_t rows = model.grid().RowCount();
      if (action < 5) {
        const int16_t col = static_cast<int16_t>(model.Pick(kModelColumns));
        // Ties of the path and hex columns broken by status, of the status
        // by path, now and then by the sorted column itself.
        int16_t tie = -1;
        if (model.Pick(3) == 0) tie = static_cast<int16_t>(model.Pick(kModelColumns));
        model.Sort(col, tie);
        ASSERT_NO_FATAL_FAILURE(model.Check(
            col, what + ", sort " + std::to_string(col) + " tie " + std::to_string(tie)));
      } else if (action < 8 && rows > 0) {
        // A few cells of one column, sometimes set to what they hold.
        const int16_t col = static_cast<int16_t>(1 + model.Pick(kModelColumns - 1));
        for (int i = model.Pick(4); i >= 0; --i) {
          const std::size_t row = static_cast<std::size_t>(model.Pick(rows));
          if (model.Pick(4) == 0 && col == kModelPath) {
            model.grid().SetCellText(static_cast<int32_t>(row), col, model.rows()[row].path);
          } else {
            model.SetCell(row, col);
          }
        }
      } else if (action < 9) {
        // Rows in front of the others, as hashed rows before carried ones.
        for (int i = model.Pick(5); i >= 0; --i) model.InsertRow(model.Pick(2) == 0 ? 0 : -1);
      } else {
        model.AppendSortedPaths(64 + model.Pick(300));
      }
    }
  }
}

// The input grid of a run: sorted by path, by status, some statuses changed,
// by path again, which returns to the remembered order. Equal paths must then
// be in the order the status sort left them in, not the one remembered.
TEST(RowGridTest, RememberedOrderKeepsTheCurrentOrderOfEqualCells) {
  SortModel model(99);
  for (int i = 0; i < 400; ++i) model.InsertRow(-1);
  // Many equal paths.
  for (std::size_t row = 0; row < 400; row += 2) {
    model.rows()[row].path = u"/same/" + Number(static_cast<int64_t>(row % 7));
    model.grid().SetCellText(static_cast<int32_t>(row), kModelPath, model.rows()[row].path);
  }
  model.Sort(kModelPath, -1);
  ASSERT_NO_FATAL_FAILURE(model.Check(kModelPath, "path"));
  for (int round = 0; round < 4; ++round) {
    const std::string what = "round " + std::to_string(round);
    model.Sort(kModelStatus, round % 2 == 0 ? kModelWide : int16_t{-1});
    ASSERT_NO_FATAL_FAILURE(model.Check(kModelStatus, what + ", status"));
    for (int i = 0; i < 30; ++i) {
      model.SetCell(static_cast<std::size_t>(model.Pick(400)), kModelStatus);
    }
    // The wide column breaks ties of the restored path order in round 1;
    // changing it must not matter to the remembered order of the paths.
    if (round == 1) model.SetCell(3, kModelWide);
    model.Sort(kModelPath, round == 1 ? kModelWide : int16_t{-1});
    ASSERT_NO_FATAL_FAILURE(model.Check(kModelPath, what + ", path"));
  }
  // A changed path, or an inserted row, makes the grid sort anew.
  model.SetCell(5, kModelPath);
  model.Sort(kModelStatus, -1);
  model.Sort(kModelPath, -1);
  ASSERT_NO_FATAL_FAILURE(model.Check(kModelPath, "after a path changed"));
  model.Sort(kModelStatus, -1);
  model.InsertRow(0);
  model.Sort(kModelPath, -1);
  ASSERT_NO_FATAL_FAILURE(model.Check(kModelPath, "after a row was inserted"));
}

// Sizes where the runs, the merging and the sorting by leading units matter:
// thousands of rows, as the order of a new log before export.
TEST(RowGridTest, SortsLargeNearlySortedAndRandomGridsStably) {
  struct Case {
    const char* name;
    int front;   // rows in random order in front
    int blocks;  // then this many blocks of ascending paths
    int block_size;
  };
  const Case cases[] = {
      {"in order", 0, 1, 5000},
      {"few in front", 300, 1, 5000},
      {"few in front of blocks", 50, 6, 700},
      {"too many blocks to merge", 10, 90, 70},
      {"short blocks", 0, 400, 20},
      {"random", 5000, 0, 0},
  };
  for (const Case& c : cases) {
    SortModel model(static_cast<uint32_t>(c.front + c.blocks));
    for (int i = 0; i < c.front; ++i) model.InsertRow(-1);
    for (int i = 0; i < c.blocks; ++i) model.AppendSortedPaths(c.block_size);
    model.Sort(kModelPath, -1);
    ASSERT_NO_FATAL_FAILURE(model.Check(kModelPath, c.name));
    // Hex texts, ties by path; then back to the paths, then the paths again
    // with a tie-break that the already sorted rows must honour.
    model.Sort(kModelHex, kModelPath);
    ASSERT_NO_FATAL_FAILURE(model.Check(kModelHex, c.name + std::string(", hex")));
    model.Sort(kModelPath, -1);
    ASSERT_NO_FATAL_FAILURE(model.Check(kModelPath, c.name + std::string(", path again")));
    model.SetCell(0, kModelWide);
    model.Sort(kModelPath, kModelWide);
    ASSERT_NO_FATAL_FAILURE(model.Check(kModelPath, c.name + std::string(", path by wide")));
    model.Sort(kModelWide, -1);
    ASSERT_NO_FATAL_FAILURE(model.Check(kModelWide, c.name + std::string(", wide")));
  }
}

// --- Collation --------------------------------------------------------------
//
// With kIgnoreCase every text comparison of the grid must be the one of
// CompareText: sorting, the hash index, the searches of sorted and unsorted
// grids, and whatever the grid remembers across a change of collation.

using Names = std::vector<std::u16string>;

// The text with its ASCII letters in upper or in lower case.
std::u16string AsciiCase(std::u16string_view text, bool upper) {
  std::u16string result(text);
  for (char16_t& unit : result) {
    if (upper && unit >= u'a' && unit <= u'z') unit -= 0x20;
    if (!upper && unit >= u'A' && unit <= u'Z') unit += 0x20;
  }
  return result;
}

Range ScanEqual(const CRowGrid& grid, int16_t col, std::u16string_view value) {
  return ScanFor(grid, col, [&](std::u16string_view cell) {
    return EqualText(cell, value, grid.collation());
  });
}

Range ScanPrefix(const CRowGrid& grid, int16_t col, std::u16string_view prefix) {
  return ScanFor(grid, col, [&](std::u16string_view cell) {
    return StartsWithText(cell, prefix, grid.collation());
  });
}

TEST(RowGridCollationTest, SortsMixedCaseStablyAndBreaksTies) {
  const Names names = {u"b.txt", u"A.txt", u"a.TXT", u"_x", u"B.txt", u"a.txt", u"[y", u"C"};
  CRowGrid exact = MakeGrid(names);
  EXPECT_EQ(exact.collation(), Collation::kExact);
  exact.SortRows(kName);
  EXPECT_EQ(ColumnTexts(exact, kName),
            (Names{u"A.txt", u"B.txt", u"C", u"[y", u"_x", u"a.TXT", u"a.txt", u"b.txt"}));

  // Upper-cased, "[" and "_" follow the letters; equal names keep their order.
  const Names ignoring_case = {u"A.txt", u"a.TXT", u"a.txt", u"b.txt",
                               u"B.txt", u"C",     u"[y",    u"_x"};
  CRowGrid grid = MakeGrid(names);
  grid.SetCollation(Collation::kIgnoreCase);
  EXPECT_EQ(grid.collation(), Collation::kIgnoreCase);
  grid.SortRows(kName);
  EXPECT_EQ(ColumnTexts(grid, kName), ignoring_case);

  // A text tie-break compares without case too: "B" and "b" are a tie that
  // the current order decides, "X" and "x" as well. The grid sorted by name
  // returns to its remembered order; a fresh one sorts anew.
  const auto tag_of = [](std::u16string_view name) -> std::u16string {
    if (name == u"A.txt") return u"b";
    if (name == u"a.TXT") return u"B";
    if (name == u"a.txt") return u"a";
    if (name == u"b.txt") return u"X";
    if (name == u"B.txt") return u"x";
    return u"";
  };
  CRowGrid fresh = MakeGrid(names);
  fresh.SetCollation(Collation::kIgnoreCase);
  for (CRowGrid* tagged : {&grid, &fresh}) {
    const int16_t tag = tagged->DefineColumn(u"Tag", kColumnText);
    for (int32_t row = 0; row < tagged->RowCount(); ++row) {
      tagged->SetCellText(row, tag, tag_of(tagged->CellView(row, kName)));
    }
    tagged->SetSortKey(tag);
    tagged->SortRows(kName);
    EXPECT_EQ(ColumnTexts(*tagged, kName),
              (Names{u"a.txt", u"A.txt", u"a.TXT", u"b.txt", u"B.txt", u"C", u"[y", u"_x"}))
        << (tagged == &grid ? "restored" : "sorted anew");
  }
}

TEST(RowGridCollationTest, FindRowIgnoresCaseThroughChanges) {
  CRowGrid grid = MakeGrid({u"C:\\A.TXT", u"c:\\b.txt", u"C:\\Dir\\File"});
  EXPECT_EQ(grid.FindRow(0, kName, u"c:\\a.txt"), -1);  // exact, and the index is built
  grid.SetCollation(Collation::kIgnoreCase);
  EXPECT_EQ(grid.FindRow(0, kName, u"c:\\a.txt"), 0);
  EXPECT_EQ(grid.FindRow(1, kName, u"c:\\a.txt"), -1);
  EXPECT_EQ(grid.FindRow(0, kName, u"C:\\B.TXT"), 1);
  EXPECT_EQ(grid.FindRow(0, kName, u"c:\\dir\\file"), 2);
  EXPECT_EQ(grid.FindRow(0, kName, u"c:\\dir\\fil"), -1);
  EXPECT_EQ(grid.FindRow(0, kName, u"c:\\dir\\file "), -1);

  // The same path in another case in front: one value of two rows.
  grid.InsertRow(0);
  grid.SetCellText(0, kName, u"c:\\A.txt");
  EXPECT_EQ(grid.FindRow(0, kName, u"C:\\a.TXT"), 0);
  EXPECT_EQ(grid.FindRow(1, kName, u"C:\\a.TXT"), 1);
  EXPECT_EQ(grid.FindRow(2, kName, u"C:\\a.TXT"), -1);
  // Overwritten in another case, then with another path, then emptied.
  grid.SetCellText(1, kName, u"C:\\A.txt");
  EXPECT_EQ(grid.FindRow(1, kName, u"c:\\a.txt"), 1);
  grid.SetCellText(0, kName, u"c:\\Other");
  EXPECT_EQ(grid.FindRow(0, kName, u"c:\\a.txt"), 1);
  EXPECT_EQ(grid.FindRow(0, kName, u"C:\\OTHER"), 0);
  grid.SetCellText(1, kName, u"");
  EXPECT_EQ(grid.FindRow(0, kName, u"c:\\a.txt"), -1);
  grid.SetCellText(1, kName, u"c:\\a.TXT");

  grid.SortRows(kName);
  EXPECT_EQ(ColumnTexts(grid, kName),
            (Names{u"c:\\a.TXT", u"c:\\b.txt", u"C:\\Dir\\File", u"c:\\Other"}));
  for (int32_t row = 0; row < grid.RowCount(); ++row) {
    for (const bool upper : {false, true}) {
      EXPECT_EQ(grid.FindRow(0, kName, AsciiCase(grid.CellView(row, kName), upper)), row) << row;
    }
  }

  // Copied in from a grid that compares exactly: found under this grid's
  // collation.
  CRowGrid source = MakeGrid({u"C:\\NEW"});
  source.CopyRowTo(0, grid, 0);
  EXPECT_EQ(grid.FindRow(0, kName, u"c:\\new"), 0);
  EXPECT_EQ(source.FindRow(0, kName, u"c:\\new"), -1);
}

// More rows share a value than a chain is walked for, so that FindRow
// searches the sorted grid, or scans the unsorted one, with the collation.
TEST(RowGridCollationTest, FindRowWithManyRowsEqualButForCase) {
  std::mt19937 random(5);
  CRowGrid grid = MakeGrid({});
  grid.SetCollation(Collation::kIgnoreCase);
  for (int32_t i = 0; i < 300; ++i) {
    std::u16string name = i % 3 == 0 ? u"dir/same.txt" : u"dir/other" + Number(i);
    for (char16_t& unit : name) {
      if (random() % 2 == 0) unit = AsciiCase(std::u16string(1, unit), true)[0];
    }
    const int32_t row = grid.InsertRow();
    grid.SetCellText(row, kName, name);
  }
  for (const bool sorted : {false, true}) {
    if (sorted) grid.SortRows(kName);
    std::vector<int32_t> expected;
    for (int32_t row = 0; row < grid.RowCount(); ++row) {
      if (EqualText(grid.CellView(row, kName), u"DIR/SAME.TXT", Collation::kIgnoreCase)) {
        expected.push_back(row);
      }
    }
    ASSERT_EQ(expected.size(), 100u);
    std::vector<int32_t> found;
    for (int32_t row = grid.FindRow(0, kName, u"Dir/Same.Txt"); row >= 0;
         row = grid.FindRow(row + 1, kName, u"Dir/Same.Txt")) {
      found.push_back(row);
    }
    EXPECT_EQ(found, expected) << "sorted " << sorted;
    EXPECT_EQ(FindRangeOf(grid, kName, u"dir/SAME.txt"),
              (Range{true, expected.front(), expected.back()}))
        << "sorted " << sorted;
  }
}

TEST(RowGridCollationTest, FindRangeAndPrefixRangeIgnoreCase) {
  CRowGrid grid = MakeGrid({u"C:\\Data\\b", u"c:\\data\\A", u"C:\\DATA\\a", u"c:\\Data2\\x",
                            u"C:\\d", u"c:\\data\\a\\deep", u"C:\\Datb"});
  grid.SetCollation(Collation::kIgnoreCase);
  const std::u16string values[] = {u"c:\\data\\a", u"C:\\DATA\\B", u"c:\\DATB", u"c:\\none", u""};
  const std::pair<std::u16string, int32_t> prefixes[] = {
      {u"c:\\DATA\\", 8}, {u"C:\\data", 7}, {u"c:\\D", 4},   {u"C:\\DATA\\A", 9},
      {u"c:\\dAtA2", 8},  {u"c:\\x", 4},    {u"ignored", 0}, {u"c:\\data\\a\\DEEPER", 14}};
  for (const bool sorted : {false, true}) {
    if (sorted) grid.SortRows(kName);
    for (const std::u16string& value : values) {
      EXPECT_EQ(FindRangeOf(grid, kName, value), ScanEqual(grid, kName, value))
          << sorted << " " << std::string(value.begin(), value.end());
    }
    for (const auto& [value, n] : prefixes) {
      EXPECT_EQ(FindPrefixOf(grid, kName, value, n),
                ScanPrefix(grid, kName, std::u16string_view(value).substr(0, n)))
          << sorted << " " << std::string(value.begin(), value.end()) << " " << n;
    }
  }
  // "2" sorts before "\", and a path before the paths it begins.
  EXPECT_EQ(ColumnTexts(grid, kName),
            (Names{u"C:\\d", u"c:\\Data2\\x", u"c:\\data\\A", u"C:\\DATA\\a", u"c:\\data\\a\\deep",
                   u"C:\\Data\\b", u"C:\\Datb"}));
  EXPECT_EQ(FindRangeOf(grid, kName, u"c:\\data\\a"), (Range{true, 2, 3}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"c:\\DATA\\", 8), (Range{true, 2, 5}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"C:\\data", 7), (Range{true, 1, 5}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"C:\\DATA\\A", 9), (Range{true, 2, 4}));
}

TEST(RowGridCollationTest, SwitchingCollationOnAFilledGrid) {
  CRowGrid grid = MakeGrid({u"b", u"A", u"a", u"B", u"c", u"C"});
  grid.SortRows(kName);
  EXPECT_EQ(ColumnTexts(grid, kName), (Names{u"A", u"B", u"C", u"a", u"b", u"c"}));
  EXPECT_EQ(grid.FindRow(0, kName, u"a"), 3);  // builds the index
  EXPECT_EQ(FindRangeOf(grid, kName, u"b"), (Range{true, 4, 4}));

  // The rows are not in order for the new collation: searches scan until
  // the next sort.
  grid.SetCollation(Collation::kIgnoreCase);
  EXPECT_EQ(FindRangeOf(grid, kName, u"B"), (Range{true, 1, 4}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"cx", 1), (Range{true, 2, 5}));
  EXPECT_EQ(grid.FindRow(0, kName, u"B"), 1);
  EXPECT_EQ(grid.FindRow(2, kName, u"B"), 4);
  grid.SortRows(kName);
  EXPECT_EQ(ColumnTexts(grid, kName), (Names{u"A", u"a", u"B", u"b", u"C", u"c"}));
  EXPECT_EQ(FindRangeOf(grid, kName, u"b"), (Range{true, 2, 3}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"Bx", 1), (Range{true, 2, 3}));

  grid.SetCollation(Collation::kExact);
  EXPECT_EQ(FindRangeOf(grid, kName, u"b"), (Range{true, 3, 3}));
  EXPECT_EQ(FindRangeOf(grid, kName, u"C"), (Range{true, 4, 4}));
  EXPECT_EQ(grid.FindRow(0, kName, u"B"), 2);
  EXPECT_EQ(grid.FindRow(0, kName, u"b"), 3);
  grid.SortRows(kName);
  EXPECT_EQ(ColumnTexts(grid, kName), (Names{u"A", u"B", u"C", u"a", u"b", u"c"}));

  // A remembered order is one of the collation it was made under.
  grid.SortRows(kSize);
  grid.SetCollation(Collation::kIgnoreCase);
  EXPECT_EQ(FindRangeOf(grid, kSize, u"3"), (Range{true, 3, 3}));  // integers unaffected
  grid.SortRows(kName);
  EXPECT_EQ(ColumnTexts(grid, kName), (Names{u"A", u"a", u"b", u"B", u"c", u"C"}));
  grid.SetCollation(Collation::kIgnoreCase);  // no change
  EXPECT_EQ(FindRangeOf(grid, kName, u"B"), (Range{true, 2, 3}));

  // The copy of a grid sorted without case, made for a grid that compares
  // exactly, is not taken as sorted there.
  CRowGrid copy;
  grid.CopyLayoutTo(copy, true);
  EXPECT_EQ(copy.collation(), Collation::kExact);
  EXPECT_EQ(FindRangeOf(copy, kName, u"B"), (Range{true, 3, 3}));
  EXPECT_EQ(FindRangeOf(copy, kName, u"b"), (Range{true, 2, 2}));
  copy.SetCollation(Collation::kIgnoreCase);
  grid.CopyLayoutTo(copy, true);
  EXPECT_EQ(copy.collation(), Collation::kIgnoreCase);
  EXPECT_EQ(FindRangeOf(copy, kName, u"b"), (Range{true, 2, 3}));

  CRowGrid moved(std::move(grid));
  EXPECT_EQ(moved.collation(), Collation::kIgnoreCase);
  EXPECT_EQ(moved.FindRow(0, kName, u"C"), 4);
  EXPECT_EQ(grid.collation(), Collation::kExact);  // NOLINT(bugprone-use-after-move)
}

// Paths of few letters in both cases behind long shared prefixes, which
// themselves come in several cases. Each prefix has its own set of further
// units, so that the grid meets groups of paths whose leading units are all
// below 256 and fold to units below 256 (é to É), fold to one of 256 or
// above (ÿ to U+0178), come to lie below 256 only when folded (dotless i to
// I, long s to S), or lie anywhere.
std::u16string RandomMixedCasePath(std::mt19937& random) {
  struct Family {
    std::u16string prefix;
    std::u16string units;  // the first four are the most frequent
  };
  static const Family kFamilies[] = {
      {u"", std::u16string(u"aAbB_[\\\0\u00e9\u00c9\u00ff\u0178\u0131\u0100\uffff", 15)},
      {u"C:\\Program Files\\Common Files\\Shared\\", u"aAbB\u00e9\u00c9_\\"},
      {u"c:\\program files\\common files\\shared\\", u"aAbB\u00e9\u00c9_\\"},
      {u"C:\\PROGRAM FILES\\COMMON FILES\\SHARED\\Sub", u"aAbB\u00ff\u00e9_["},
      {u"\u00e9t\u00c9\\", u"iIsS\u0131\u017f_"},
  };
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const Family& family = kFamilies[pick(5)];
  std::u16string path = family.prefix;
  const std::size_t length = pick(5) == 0 ? 24 : pick(8);
  for (std::size_t i = 0; i < length; ++i) {
    path += family.units[pick(pick(3) == 0 ? family.units.size() : 4)];
  }
  return path;
}

// The grid's sorts against std::stable_sort with CompareText, in both
// collations: sorted from random order, with runs already in order, back to
// a remembered order, and with a tie-break.
TEST(RowGridCollationTest, SortsAgreeWithAStableSortInBothCollations) {
  struct ModelRow {
    std::u16string name;
    std::u16string tag;
    int64_t id;
  };
  constexpr int16_t kTag = 2;
  for (const Collation collation : {Collation::kExact, Collation::kIgnoreCase}) {
    for (const int blocks : {0, 5}) {
      const std::string what =
          std::string(collation == Collation::kExact ? "exact" : "ignore case") + ", " +
          std::to_string(blocks) + " blocks";
      std::mt19937 random(static_cast<uint32_t>(blocks) + 3);
      const auto less = [&](const std::u16string& a, const std::u16string& b) {
        return CompareText(a, b, collation) < 0;
      };
      // Random rows in front of blocks of rows in order; a third of the
      // names repeat an earlier one in another case.
      std::vector<ModelRow> rows;
      const auto add = [&](std::vector<std::u16string> names) {
        for (std::u16string& name : names) {
          if (!rows.empty() && random() % 3 == 0) {
            name = AsciiCase(rows[random() % rows.size()].name, random() % 2 == 0);
          }
        }
        if (blocks > 0 && !rows.empty()) std::stable_sort(names.begin(), names.end(), less);
        for (std::u16string& name : names) {
          const std::u16string tag = std::u16string(1, u"xXyY"[random() % 4]);
          rows.push_back(ModelRow{std::move(name), tag, static_cast<int64_t>(rows.size())});
        }
      };
      const auto random_names = [&](int count) {
        std::vector<std::u16string> names;
        for (int i = 0; i < count; ++i) names.push_back(RandomMixedCasePath(random));
        return names;
      };
      add(random_names(blocks > 0 ? 300 : 3000));
      for (int i = 0; i < blocks; ++i) add(random_names(600));

      CRowGrid grid = MakeGrid({});
      ASSERT_EQ(grid.DefineColumn(u"Tag", kColumnText), kTag);
      grid.SetCollation(collation);
      for (const ModelRow& row : rows) {
        const int32_t at = grid.InsertRow();
        grid.SetCellText(at, kName, row.name);
        grid.SetCellInt64(at, kSize, row.id);
        grid.SetCellText(at, kTag, row.tag);
      }
      const auto check = [&](const std::string& step) {
        ASSERT_EQ(grid.RowCount(), static_cast<int32_t>(rows.size()));
        for (std::size_t i = 0; i < rows.size(); ++i) {
          ASSERT_EQ(grid.CellInt64(static_cast<int32_t>(i), kSize), rows[i].id)
              << what << ", " << step << ", row " << i;
        }
        for (std::size_t i = 0; i < rows.size(); i += 97) {
          const std::u16string value = AsciiCase(rows[i].name, i % 2 == 0);
          ASSERT_EQ(FindRangeOf(grid, kName, value), ScanEqual(grid, kName, value))
              << what << ", " << step << ", row " << i;
          ASSERT_EQ(FindPrefixOf(grid, kName, value, static_cast<int32_t>(value.size() / 2)),
                    ScanPrefix(grid, kName, value.substr(0, value.size() / 2)))
              << what << ", " << step << ", row " << i;
          const int32_t found = grid.FindRow(0, kName, value);
          const Range expected = ScanEqual(grid, kName, value);
          ASSERT_EQ(found, value.empty() ? ScanEqual(grid, kName, u"").first : expected.first)
              << what << ", " << step << ", row " << i;
        }
      };
      const auto by_name = [&](const ModelRow& a, const ModelRow& b) {
        return less(a.name, b.name);
      };

      grid.SortRows(kName);
      std::stable_sort(rows.begin(), rows.end(), by_name);
      ASSERT_NO_FATAL_FAILURE(check("by name"));

      grid.SetSortKey(kTag);
      grid.SortRows(kName);
      std::stable_sort(rows.begin(), rows.end(), [&](const ModelRow& a, const ModelRow& b) {
        const int result = CompareText(a.name, b.name, collation);
        return result != 0 ? result < 0 : CompareText(a.tag, b.tag, collation) < 0;
      });
      ASSERT_NO_FATAL_FAILURE(check("by name, ties by tag"));

      grid.SortRows(kSize);
      std::sort(rows.begin(), rows.end(),
                [](const ModelRow& a, const ModelRow& b) { return a.id < b.id; });
      grid.SortRows(kName);
      std::stable_sort(rows.begin(), rows.end(), by_name);
      ASSERT_NO_FATAL_FAILURE(check("by name again"));

      grid.SortRows(kTag);
      std::stable_sort(rows.begin(), rows.end(),
                       [&](const ModelRow& a, const ModelRow& b) { return less(a.tag, b.tag); });
      ASSERT_NO_FATAL_FAILURE(check("by tag"));
    }
  }
}

}  // namespace
}  // namespace orvane
