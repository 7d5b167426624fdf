// CRowGrid: columns, rows and cells, the range searches, copies of rows and
// layouts, and a change of collation on a filled grid. Its parts have tests
// of their own: the sorts in row_sort_test.cc, FindRow and the hash index in
// value_index_test.cc, shared text in text_arena_test.cc.

#include "support/row_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/case_fold.h"
#include "tests/grid_test_support.h"

namespace orvane::grid_test {
namespace {

// --- Columns and rows -------------------------------------------------------

TEST(RowGridTest, DefinesColumnsAndRejectsUnknownTypes) {
  // A fresh grid has no columns and no rows, and DefineColumn hands back the new column's index,
  // counting from 0 in the order of definition, with or without the optional width and alignment.
  CRowGrid grid;
  EXPECT_EQ(grid.ColumnCount(), 0);
  EXPECT_EQ(grid.RowCount(), 0);
  EXPECT_EQ(grid.DefineColumn(u"Path", kColumnText), 0);
  EXPECT_EQ(grid.DefineColumn(u"Length", kColumnInteger, 12), 1);
  EXPECT_EQ(grid.DefineColumn(u"Checksum", kColumnText, 40, CellAlign::kDefault), 2);
  // Each of these type codes must throw std::invalid_argument, and the count check after the loop
  // shows that a rejected definition adds no column.
  for (const int type : {0, 1, -1, 3, 5, -8, -10}) {
    EXPECT_THROW(grid.DefineColumn(u"Bad", type), std::invalid_argument) << type;
  }
  EXPECT_EQ(grid.ColumnCount(), 3);
}

TEST(RowGridTest, ColumnAddedToRowsHasEmptyCells) {
  CRowGrid grid = MakeGrid({u"a", u"b"});
  // The grid from MakeGrid already has two columns, so these get indices 2 and 3, and each
  // existing row gets an empty cell in both.
  const int16_t text = grid.DefineColumn(u"Note", kColumnText);
  const int16_t number = grid.DefineColumn(u"Count", kColumnInteger);
  for (int32_t row = 0; row < 2; ++row) {
    EXPECT_EQ(Text(grid, row, text), u"");
    // An empty integer cell reads as empty text but as 0 from CellInt64, so only the text tells an
    // empty cell from a zero.
    EXPECT_EQ(Text(grid, row, number), u"");
    EXPECT_EQ(grid.CellInt64(row, number), 0);
  }
  grid.SetCellText(1, text, u"note");
  grid.SetCellInt64(1, number, 7);
  EXPECT_EQ(Text(grid, 1, text), u"note");
  EXPECT_EQ(grid.CellInt64(1, number), 7);
  // FindRow(start, column, value) gives the first row at or after start whose cell equals value; a
  // column added late is searchable like any other.
  EXPECT_EQ(grid.FindRow(0, text, u"note"), 1);
}

TEST(RowGridTest, InsertRowPlacesRowsAndRejectsBadPositions) {
  CRowGrid grid = MakeGrid({});
  EXPECT_EQ(grid.InsertRow(), 0);
  grid.SetCellText(0, kName, u"b");
  // Both InsertRow() and InsertRow(-1) append, and a position from 0 to RowCount() inserts before
  // that row. Traced: b, then b d, then a b d, then a b c d, then a b c d e.
  EXPECT_EQ(grid.InsertRow(-1), 1);
  grid.SetCellText(1, kName, u"d");
  EXPECT_EQ(grid.InsertRow(0), 0);
  grid.SetCellText(0, kName, u"a");
  EXPECT_EQ(grid.InsertRow(2), 2);
  grid.SetCellText(2, kName, u"c");
  EXPECT_EQ(grid.InsertRow(4), 4);  // RowCount() appends
  grid.SetCellText(4, kName, u"e");
  EXPECT_EQ(ColumnTexts(grid, kName), (std::vector<std::u16string>{u"a", u"b", u"c", u"d", u"e"}));

  // Positions below -1 or above RowCount() throw std::out_of_range, including both int32 extremes,
  // and the count check after the loop shows a rejected insert adds no row.
  for (const int32_t position :
       {-2, 6, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
    EXPECT_THROW(grid.InsertRow(position), std::out_of_range) << position;
  }
  EXPECT_EQ(grid.RowCount(), 5);

  // Inserting at 3 moves "d" down to row 4; every cell of the new row is empty, and CellInt64
  // reads 0 from it in the text column as well.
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
  // An unpaired low surrogate must come back unchanged, so stored text is taken as code units and
  // not checked as UTF-16.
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
    // The raw pointer must hold the same code units plus a terminator at expected.size(). The
    // u"a\0b" case passes only if the stored length, not the first NUL, ends the text.
    const char16_t* text = grid.CellText(row, kName);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), text)) << row;
    EXPECT_EQ(text[expected.size()], u'\0') << row;
  }
}

TEST(RowGridTest, OverwritingTextLeavesOtherCellsAlone) {
  CRowGrid grid = MakeGrid({u"before", u"middle cell", u"after"});
  // Each overwrite is longer than, shorter than or equal to what came before, and the two
  // neighbouring rows must keep their text through every one.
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
  // Both the integer and the text column must give back each value through CellInt64 and also show
  // it in decimal through Text and CellText, the 64-bit extremes included.
  for (int32_t row = 0; row < grid.RowCount(); ++row) {
    const int64_t value = values[row];
    for (const int16_t col : {kSize, kName}) {
      EXPECT_EQ(grid.CellInt64(row, col), value) << col;
      EXPECT_EQ(Text(grid, row, col), Number(value)) << col;
      EXPECT_EQ(std::u16string(grid.CellText(row, col)), Number(value)) << col;
    }
  }
  // SetCellInt takes a 32-bit value, which widens with its sign kept: the minimum reads back as
  // the same number and as "-2147483648".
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
  // Each case gets a row of its own. CellInt64 on a text cell takes only an optional single sign
  // followed by ASCII digits that fill the whole text and fit in int64; anything else reads as 0,
  // the same as "0" itself.
  CRowGrid grid = MakeGrid({});
  for (const auto& c : cases) {
    const int32_t row = grid.InsertRow();
    grid.SetCellText(row, kName, c.text);
    EXPECT_EQ(grid.CellInt64(row, kName), c.expected) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(RowGridTest, IntegerColumnTakesNumbersAsText) {
  // Text given to an integer column is stored as a number, so it reads back in plain form: "+007"
  // becomes "7" and "-0" becomes "0", while an empty text leaves the cell empty.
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
  // Text that is not a decimal number, or one past the int64 range, throws std::invalid_argument.
  // A text column would read such text as 0 instead, and the check after the loop shows the
  // earlier value 55 survives each failed set.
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
  // Every accessor, sort, search and copy checks its row, column and start indices and throws
  // std::out_of_range. Copying into an empty grid at row 1 fails because that is past its row
  // count.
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
  // Each call runs alone so that one throw cannot hide another, and the checks after the loop show
  // that no failed call left a row in the other grid or changed this one.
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
  // These calls have indices in range but bad arguments, so they throw std::invalid_argument. That
  // covers three SortOrder values, key counts of 0 and 2, and a prefix length below 0 or longer
  // than the value. It also covers a prefix search on an integer column and a copy into a grid
  // whose columns differ in number or in type.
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
  // Neither rejected copy may leave a row behind in its destination grid.
  for (const auto& [name, call] : calls) EXPECT_THROW(call(), std::invalid_argument) << name;
  EXPECT_EQ(fewer_columns.RowCount(), 0);
  EXPECT_EQ(other_types.RowCount(), 0);
}

TEST(RowGridTest, CellTextPointersStayValidAcrossReads) {
  CRowGrid grid = MakeGrid({});
  const int32_t rows = 3000;
  // Every seventh row keeps an empty size, and the other sizes need more than 32 bits, so their
  // decimal text is long.
  for (int32_t row = 0; row < rows; ++row) {
    grid.InsertRow();
    grid.SetCellText(row, kName, u"name " + Number(row));
    if (row % 7 != 0) grid.SetCellInt64(row, kSize, (int64_t{1} << 33) * row - row);
  }
  // The pointers are taken once for every cell, the decimal text of the integer cells included,
  // and are read again only after thousands more reads. They must still hold the same text at the
  // end.
  std::vector<const char16_t*> names;
  std::vector<const char16_t*> sizes;
  for (int32_t row = 0; row < rows; ++row) {
    names.push_back(grid.CellText(row, kName));
    sizes.push_back(grid.CellText(row, kSize));
  }
  // More reads of every cell, views included, in another order.
  for (int32_t row = rows - 1; row >= 0; --row) {
    // CellView and CellText must agree on the text of an integer cell, and the view reads in
    // reverse order stir the grid before the saved pointers are checked.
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

  // Each source here is a view into the grid's own storage: a plain copy, an overlapping shorter
  // tail ("first text" from 6 is "text"), a cell onto itself, and an integer cell's decimal text
  // used in both kinds of column.
  grid.SetCellText(1, kName, grid.CellView(0, kName));
  EXPECT_EQ(Text(grid, 1, kName), u"first text");
  grid.SetCellText(0, kName, grid.CellView(0, kName).substr(6));  // overlaps, shorter
  EXPECT_EQ(Text(grid, 0, kName), u"text");
  grid.SetCellText(0, kName, grid.CellView(0, kName));
  EXPECT_EQ(Text(grid, 0, kName), u"text");
  grid.SetCellText(2, kName, grid.CellView(2, kSize));
  // The decimal form of -(2^36) is -68719476736, and written back into an integer column it parses
  // to the same number.
  EXPECT_EQ(Text(grid, 2, kName), u"-68719476736");
  grid.SetCellText(0, kSize, grid.CellView(2, kSize));
  EXPECT_EQ(grid.CellInt64(0, kSize), -(int64_t{1} << 36));
  // FindRow must see the overwritten contents: "first text" now lives only in row 1 and "text" in
  // row 0.
  EXPECT_EQ(grid.FindRow(0, kName, u"first text"), 1);
  EXPECT_EQ(grid.FindRow(0, kName, u"text"), 0);
}

// --- Range searches ---------------------------------------------------------

TEST(RowGridTest, FindRangeOnSortedAndUnsortedGrids) {
  const struct {
    bool sorted;
    std::u16string value;
    // Range holds found, first and last, and a miss gives -1 for both rows. On unsorted rows the
    // range runs from the first matching row to the last one, even over rows between that do not
    // match (b at 0 and 4 gives 0 to 4). On sorted rows it is the run of equal rows.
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

  // When every row matches, the range is the whole grid, sorted or not, and an empty grid that was
  // sorted finds nothing.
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

// Integer cells compare as numbers, so "+010" matches 10 at rows 0 and 5. An empty cell matches
// "0": unsorted, rows 3 (empty) and 4 (zero) give 3 to 4, and sorted they sit at rows 1 to 2.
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
  // Only the first n code units of the value form the prefix, so "/a/xyz" with 4 looks for "/a/x".
  // The brute-force scan from ScanFor is the oracle: unsorted, the range runs from the first to
  // the last matching row; sorted, every row in it must share the prefix.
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
  // Traced on the sorted rows: "/a/" matches /a/x, /a/x/z, /a/y and /a/é at rows 2 to 5; a prefix
  // of length 0 matches all 8 rows, the empty path included; "/a/x/" matches only /a/x/z at row 3.
  EXPECT_EQ(FindPrefixOf(grid, kName, u"/a/", 3), (Range{true, 2, 5}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"/", 0), (Range{true, 0, 7}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"/b", 2), (Range{true, 7, 7}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"/a/x/", 5), (Range{true, 3, 3}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"/c", 2), (Range{false, -1, -1}));
}

// --- Copies -----------------------------------------------------------------

TEST(RowGridTest, CopyLayoutToGivesExactlyTheseColumns) {
  CRowGrid source = MakeGrid({u"b", u"\u4e2d", u"a"});
  source.SetCellInt64(1, kSize, int64_t{1} << 35);
  source.SetCellText(2, kSize, u"");
  source.SortRows(kName);

  // The destination starts with three integer columns, two rows and a sort key pending on column
  // 2, and CopyLayoutTo with false must replace all of it with the source's two columns and no
  // rows.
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
  // kSize now has the source's integer type, so text in it is rejected.
  EXPECT_THROW(dest.SetCellText(0, kSize, u"text"), std::invalid_argument);
  // The pending sort key went with its column: equal names keep their order.
  dest.SortRows(kName);
  EXPECT_EQ(dest.CellInt64(0, kSize), 2);
  // The source's rows now fit the destination's layout, so copying one no longer throws.
  EXPECT_NO_THROW(source.CopyRowTo(0, dest));

  // With true, the rows come across as well, in the source's sorted order a, b, 中; the destination
  // must then find them, which FindRow and FindRange show, and the source keeps its rows.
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

  // A copy onto itself with rows changes nothing. Without rows it empties the grid but keeps its
  // columns, and FindRow then finds no old row but does find a newly written one.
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

  // The copy position works as in InsertRow. Traced: é中 is appended, then "two" goes in at the
  // front, then "zero" is appended, giving two, é中, zero.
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
  // A search from row 1 skips the copy of "two" at row 0 and finds the one at row 3.
  EXPECT_EQ(source.FindRow(1, kName, u"two"), 3);
}

TEST(RowGridTest, MovedGridKeepsItsContents) {
  CRowGrid grid = MakeGrid({u"a", u"b"});
  // Move construction and move assignment both carry the rows, and the search state comes with
  // them: FindRow works at once, and it sees an overwrite made after the move.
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

// --- Size -------------------------------------------------------------------

TEST(RowGridTest, SearchesManyRowsSortedAndShuffled) {
  // Each path holds its own i, so all are distinct, and every fiftieth gets a non-ASCII tail; the
  // fixed seed makes the shuffle the same on every run.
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
    // No earlier row, not even the new empty one, may match a path that has not been written yet.
    ASSERT_EQ(grid.FindRow(0, path, paths[static_cast<std::size_t>(i)]), -1);
    grid.SetCellText(row, path, paths[static_cast<std::size_t>(i)]);
    grid.SetCellInt64(row, length, (int64_t{1} << 32) + i);
  }

  // The trailing slash keeps "/data/d5/" from matching d50 and on; "/data/d99" takes d99 and d990
  // to d996; "/data/e" matches nothing.
  const std::u16string prefixes[] = {u"/data/d5/", u"/data/d99", u"/data/d996/file996", u"/data/e"};
  // Row i of the grid always holds paths[i], before and after both are sorted, so a linear scan
  // over the vector gives the expected first and last matching rows.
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
  // The default collation is exact, so std::sort on code units must put the rows in the same order
  // as SortRows.
  std::sort(paths.begin(), paths.end());
  for (int32_t i = 0; i < kRows; i += 7) {
    ASSERT_EQ(grid.CellView(i, path), paths[static_cast<std::size_t>(i)]);
    ASSERT_EQ(grid.FindRow(0, path, paths[static_cast<std::size_t>(i)]), i);
    ASSERT_GE(grid.CellInt64(i, length), int64_t{1} << 32);
  }
  check_prefixes(true);
  EXPECT_EQ(FindRangeOf(grid, path, paths[kRows / 2]), (Range{true, kRows / 2, kRows / 2}));
}

// --- Collation -------------------------------------------------------------

TEST(RowGridCollationTest, FindRangeAndPrefixRangeIgnoreCase) {
  // Under kIgnoreCase the brute-force ScanEqual and ScanPrefix are the oracles, checked on the
  // rows both before and after sorting.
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
  // Ignoring case, rows 2 and 3 equal "c:\data\a", and "C:\DATA\A" as a prefix reaches row 4 as
  // well, the \deep path.
  EXPECT_EQ(FindRangeOf(grid, kName, u"c:\\data\\a"), (Range{true, 2, 3}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"c:\\DATA\\", 8), (Range{true, 2, 5}));
  // "C:\data" takes the seven units up to the "a" of "data", so it also matches "c:\Data2\x" at
  // row 1 but not "C:\Datb".
  EXPECT_EQ(FindPrefixOf(grid, kName, u"C:\\data", 7), (Range{true, 1, 5}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"C:\\DATA\\A", 9), (Range{true, 2, 4}));
}

TEST(RowGridCollationTest, SwitchingCollationOnAFilledGrid) {
  CRowGrid grid = MakeGrid({u"b", u"A", u"a", u"B", u"c", u"C"});
  // The exact collation orders by code unit, so the upper-case letters come first.
  grid.SortRows(kName);
  EXPECT_EQ(ColumnTexts(grid, kName), (Names{u"A", u"B", u"C", u"a", u"b", u"c"}));
  EXPECT_EQ(grid.FindRow(0, kName, u"a"), 3);  // builds the index
  EXPECT_EQ(FindRangeOf(grid, kName, u"b"), (Range{true, 4, 4}));

  // The rows are not in order for the new collation: searches scan until
  // the next sort.
  grid.SetCollation(Collation::kIgnoreCase);
  // Until the next sort, "B" matches both B at row 1 and b at row 4, giving the span 1 to 4;
  // likewise the one-letter prefix "c" gives 2 to 5.
  EXPECT_EQ(FindRangeOf(grid, kName, u"B"), (Range{true, 1, 4}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"cx", 1), (Range{true, 2, 5}));
  // FindRow follows the new collation too: from 0 it finds B at 1, and from 2 it finds b at 4.
  EXPECT_EQ(grid.FindRow(0, kName, u"B"), 1);
  EXPECT_EQ(grid.FindRow(2, kName, u"B"), 4);
  // The sort keeps the earlier order of names that are equal ignoring case, so A stays before a.
  grid.SortRows(kName);
  EXPECT_EQ(ColumnTexts(grid, kName), (Names{u"A", u"a", u"B", u"b", u"C", u"c"}));
  EXPECT_EQ(FindRangeOf(grid, kName, u"b"), (Range{true, 2, 3}));
  EXPECT_EQ(FindPrefixOf(grid, kName, u"Bx", 1), (Range{true, 2, 3}));

  // Back under kExact, the rows A a B b C c are not in exact order, so each letter now matches a
  // single row.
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
  // Here b comes before B because the case-free sort kept the order the size sort had left, unlike
  // the A a B b order above.
  EXPECT_EQ(ColumnTexts(grid, kName), (Names{u"A", u"a", u"b", u"B", u"c", u"C"}));
  grid.SetCollation(Collation::kIgnoreCase);  // no change
  EXPECT_EQ(FindRangeOf(grid, kName, u"B"), (Range{true, 2, 3}));

  // The copy of a grid sorted without case, made for a grid that compares
  // exactly, is not taken as sorted there.
  CRowGrid copy;
  // A new grid compares exactly, and CopyLayoutTo keeps the destination's own collation rather
  // than the source's. With that, "B" and "b" each match one row.
  grid.CopyLayoutTo(copy, true);
  EXPECT_EQ(copy.collation(), Collation::kExact);
  EXPECT_EQ(FindRangeOf(copy, kName, u"B"), (Range{true, 3, 3}));
  EXPECT_EQ(FindRangeOf(copy, kName, u"b"), (Range{true, 2, 2}));
  // After the copy is switched to kIgnoreCase, another copy keeps that collation, and "b" matches
  // both rows 2 and 3.
  copy.SetCollation(Collation::kIgnoreCase);
  grid.CopyLayoutTo(copy, true);
  EXPECT_EQ(copy.collation(), Collation::kIgnoreCase);
  EXPECT_EQ(FindRangeOf(copy, kName, u"b"), (Range{true, 2, 3}));

  CRowGrid moved(std::move(grid));
  EXPECT_EQ(moved.collation(), Collation::kIgnoreCase);
  // The moved grid keeps kIgnoreCase, so a search for "C" finds c at row 4 first, and the
  // moved-from grid falls back to kExact.
  EXPECT_EQ(moved.FindRow(0, kName, u"C"), 4);
  EXPECT_EQ(grid.collation(), Collation::kExact);  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace orvane::grid_test
