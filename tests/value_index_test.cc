// The hash index (value_index.h) on its own against a model, then FindRow,
// which it serves, checked against scans through inserts, overwrites, sorts
// and changes of collation.
#include "support/value_index.h"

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
#include "support/row_grid.h"
#include "tests/grid_test_support.h"

namespace orvane::grid_test {
namespace {

// --- The index --------------------------------------------------------------

// Records with small integer values, indexed under a hash that the test
// chooses: a weak one makes many values share home slots and hash bits, so
// that probe runs grow long, wrap around the table's end and must be
// repaired when a value leaves.
class IndexModel {
 public:
  explicit IndexModel(uint64_t (*hash)(int)) : hash_(hash) {}

  void AddRecord(std::optional<int> value) {
    index_.ReserveRecord();
    index_.AddRecord();
    values_.push_back(value);
    if (value) Insert(static_cast<uint32_t>(values_.size() - 1));
  }
  void Set(uint32_t record, std::optional<int> value) {
    if (values_[record]) {
      index_.Remove(record, [&] { return hash_(*values_[record]); });
    }
    values_[record] = value;
    if (value) Insert(record);
  }
  // Every record holding `value`, by the index: Find, then the chain.
  std::vector<uint32_t> Holding(int value) const {
    std::vector<uint32_t> found;
    for (uint32_t record = index_.Find(
             hash_(value), [&](uint32_t candidate) { return values_[candidate] == value; });
         record != ValueIndex::kNoRecord; record = index_.Next(record)) {
      found.push_back(record);
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  // The same by a scan.
  std::vector<uint32_t> Scan(int value) const {
    std::vector<uint32_t> found;
    for (uint32_t record = 0; record < values_.size(); ++record) {
      if (values_[record] == value) found.push_back(record);
    }
    return found;
  }
  std::size_t size() const { return values_.size(); }
  const ValueIndex& index() const { return index_; }

 private:
  void Insert(uint32_t record) {
    const int value = *values_[record];
    index_.Insert(
        record, hash_(value), [&](uint32_t other) { return values_[other] == value; },
        values_.size(), values_.capacity());
  }

  uint64_t (*hash_)(int);
  ValueIndex index_;
  std::vector<std::optional<int>> values_;
};

uint64_t GoodHash(int value) { return HashIntegerValue(value); }
// Four sets of hash bits for all values, whose home slots are the table's
// last four.
uint64_t WeakHash(int value) { return 0xffffffffULL - static_cast<uint64_t>(value % 4); }

// Random adds and changes, with empty cells, values that come and go and
// values shared by many records; after each step every value's records are
// found, exactly, through Find and the chain.
TEST(ValueIndexTest, AgreesWithAScanUnderRandomChanges) {
  const std::vector<std::pair<const char*, uint64_t (*)(int)>> hashes = {{"good hash", &GoodHash},
                                                                         {"weak hash", &WeakHash}};
  for (const auto& [name, hash] : hashes) {
    for (const int distinct : {3, 40, 2000}) {
      SCOPED_TRACE(testing::Message() << name << ", " << distinct << " values");
      IndexModel model(hash);
      std::mt19937 random(static_cast<uint32_t>(distinct));
      const auto pick = [&]() -> std::optional<int> {
        if (random() % 8 == 0) return std::nullopt;
        return static_cast<int>(random() % static_cast<uint32_t>(distinct));
      };
      for (int step = 0; step < 3000; ++step) {
        if (model.size() < 50 || random() % 3 == 0) {
          model.AddRecord(pick());
        } else {
          model.Set(static_cast<uint32_t>(random() % model.size()), pick());
        }
        const int value = static_cast<int>(random() % static_cast<uint32_t>(distinct));
        ASSERT_EQ(model.Holding(value), model.Scan(value)) << "step " << step;
      }
      for (int value = 0; value < distinct; ++value) {
        ASSERT_EQ(model.Holding(value), model.Scan(value)) << value;
      }
    }
  }
}

// Distinct values need no chain links; the first value met twice makes
// them, for every record so far, and they grow with the records after.
TEST(ValueIndexTest, LinksOnlyOnceAValueRepeats) {
  IndexModel model(&GoodHash);
  for (int value = 0; value < 1000; ++value) model.AddRecord(value);
  const std::size_t distinct_usage = model.index().MemoryUsage();
  EXPECT_LT(distinct_usage, sizeof(ValueIndex) + 2048 * sizeof(uint64_t) + 1);
  model.AddRecord(500);
  EXPECT_GE(model.index().MemoryUsage(), distinct_usage + 2 * 1000 * sizeof(uint32_t));
  for (int value = 0; value < 100; ++value) model.AddRecord(value);
  EXPECT_EQ(model.Holding(500), (std::vector<uint32_t>{500, 1000}));
  EXPECT_EQ(model.Holding(7), (std::vector<uint32_t>{7, 1008}));
  EXPECT_EQ(model.Holding(999), (std::vector<uint32_t>{999}));
  model.Set(500, std::nullopt);
  model.Set(1000, 999);
  EXPECT_EQ(model.Holding(500), (std::vector<uint32_t>{}));
  EXPECT_EQ(model.Holding(999), (std::vector<uint32_t>{999, 1000}));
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

// --- Collation -------------------------------------------------------------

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

}  // namespace
}  // namespace orvane::grid_test
