// Sorting rows (row_sort.h): SortRecords on its own, then CRowGrid::SortRows,
// both against plain stable sorts, through every way a sort can take, in
// both collations.
#include "support/row_sort.h"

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

// --- The sorts on their own -------------------------------------------------

// A text column and an integer column of `n` records, behind ColumnViews.
struct Columns {
  TextArena arena;
  std::vector<std::u16string> texts;
  std::vector<uint64_t> refs;
  std::vector<int64_t> values;

  void Add(const std::u16string& text, int64_t value) {
    texts.push_back(text);
    values.push_back(value);
    if (text.empty()) {
      refs.push_back(0);
      return;
    }
    char16_t* data = nullptr;
    const uint64_t handle = arena.Allocate(text.size() + 1, &data);
    std::copy(text.begin(), text.end(), data);
    data[text.size()] = u'\0';
    refs.push_back(MakeTextRef(handle, text.size()));
  }
  ColumnView Text(Collation collation) const {
    ColumnView view;
    view.text = true;
    view.text_refs = refs.data();
    view.texts = &arena;
    view.collation = collation;
    return view;
  }
  ColumnView Integer() const {
    ColumnView view;
    view.text = false;
    view.values = values.data();
    return view;
  }
};

// Texts that defeat each shortcut of the key sorts: long shared prefixes
// (past a key's width and past the units a group is checked for), units
// below 256 and above, letters in both cases, prefixes of each other,
// duplicates and empty texts.
std::u16string RandomSortText(std::mt19937& random) {
  static const std::u16string kUnits = u"aAbBzZ/._0\u00e9\u00c9\u00ff\u0178\u0131\u4e2d";
  std::u16string text;
  switch (random() % 5) {
    case 0:
      return random() % 4 == 0 ? u"" : u"dup";
    case 1:
      text = u"/a/long/prefix/shared/by/many/texts/beyond/32/units/";
      break;
    case 2:
      text = u"/Short/";
      break;
    default:
      break;
  }
  const std::size_t extra = random() % 12;
  for (std::size_t i = 0; i < extra; ++i) text += kUnits[random() % kUnits.size()];
  return text;
}

// Orders records start out in: shuffled, sorted but for a few moved to the
// front (long runs to merge), and reversed.
std::vector<std::vector<uint32_t>> StartOrders(std::size_t n, const std::vector<uint32_t>& sorted,
                                               std::mt19937& random) {
  std::vector<uint32_t> shuffled(n);
  std::iota(shuffled.begin(), shuffled.end(), 0u);
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  std::vector<uint32_t> nearly = sorted;
  for (std::size_t i = 0; i < n / 50; ++i) {
    const std::size_t from = random() % n;
    const uint32_t record = nearly[from];
    nearly.erase(nearly.begin() + static_cast<std::ptrdiff_t>(from));
    nearly.insert(nearly.begin(), record);
  }
  std::vector<uint32_t> reversed(sorted.rbegin(), sorted.rend());
  return {shuffled, nearly, reversed};
}

// SortRecords against std::stable_sort, by texts in both collations with
// and without an integer tie-break, and by integers of a small span
// (counted out) and of the whole 64-bit range; `same` against comparisons.
TEST(RowSortTest, SortRecordsAgreesWithAStableSort) {
  for (const std::size_t n : {0, 1, 2, 16, 17, 700, 6000}) {
    std::mt19937 random(static_cast<uint32_t>(n));
    Columns columns;
    for (std::size_t i = 0; i < n; ++i) {
      const int64_t value = i % 3 == 0 ? static_cast<int64_t>(random() % 5) - 2
                                       : static_cast<int64_t>(random()) << 32;
      columns.Add(RandomSortText(random), i % 7 == 0 ? std::numeric_limits<int64_t>::min() : value);
    }
    for (const Collation collation : {Collation::kExact, Collation::kIgnoreCase}) {
      for (const bool by_text : {true, false}) {
        for (const bool tie : {false, true}) {
          if (!by_text && tie) continue;
          SCOPED_TRACE(testing::Message()
                       << n << " records, collation " << static_cast<int>(collation) << ", by_text "
                       << by_text << ", tie " << tie);
          const ColumnView primary = by_text ? columns.Text(collation) : columns.Integer();
          const ColumnView tie_view = columns.Integer();
          const auto compare = [&](uint32_t a, uint32_t b) {
            if (!by_text)
              return (columns.values[a] > columns.values[b]) -
                     (columns.values[a] < columns.values[b]);
            return CompareText(columns.texts[a], columns.texts[b], collation);
          };
          const auto less = [&](uint32_t a, uint32_t b) {
            const int result = compare(a, b);
            if (result != 0 || !tie) return result < 0;
            return columns.values[a] < columns.values[b];
          };
          std::vector<uint32_t> sorted(n);
          std::iota(sorted.begin(), sorted.end(), 0u);
          std::stable_sort(sorted.begin(), sorted.end(), less);
          for (const std::vector<uint32_t>& start : StartOrders(n, sorted, random)) {
            std::vector<uint32_t> expected = start;
            std::stable_sort(expected.begin(), expected.end(), less);
            std::vector<uint32_t> records = start;
            std::vector<uint8_t> same;
            SortRecords(primary, tie ? &tie_view : nullptr, &records, &same);
            ASSERT_EQ(records, expected);
            ASSERT_EQ(same.size(), n);
            for (std::size_t i = 0; i < n; ++i) {
              ASSERT_EQ(same[i] != 0, i > 0 && compare(records[i - 1], records[i]) == 0) << i;
            }
          }
        }
      }
    }
  }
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

// --- Collation -------------------------------------------------------------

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
}  // namespace orvane::grid_test
