// Text storage (text_arena.h): the arena on its own, then the text of copied
// rows shared between grids, where whatever either grid does must stay
// invisible to the other.
#include "support/text_arena.h"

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

// --- The arena --------------------------------------------------------------

// Writes `text` and a NUL into `arena`; returns its text reference.
uint64_t Store(TextArena& arena, std::u16string_view text) {
  if (text.empty()) return 0;
  char16_t* data = nullptr;
  const uint64_t handle = arena.Allocate(text.size() + 1, &data);
  std::copy(text.begin(), text.end(), data);
  data[text.size()] = u'\0';
  return MakeTextRef(handle, text.size());
}

// Texts of every size class: small ones that share chunks, some that fill
// chunks as they double, and ones long enough for a chunk of their own.
// Every text stays where it was written, whatever is written after it.
TEST(TextArenaTest, TextsNeverMoveWhileMoreAreWritten) {
  TextArena arena;
  std::vector<std::u16string> texts;
  std::vector<uint64_t> refs;
  std::vector<const char16_t*> places;
  std::mt19937 random(5);
  for (int i = 0; i < 20000; ++i) {
    const std::size_t size = i % 997 == 0  ? 300000 + random() % 1000
                             : i % 97 == 0 ? 1000 + random() % 50000
                                           : 1 + random() % 40;
    std::u16string text(size, u'\0');
    for (char16_t& unit : text) unit = static_cast<char16_t>(1 + random() % 0xfffe);
    refs.push_back(Store(arena, text));
    places.push_back(arena.At(TextRefHandle(refs.back())));
    texts.push_back(std::move(text));
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(arena.At(TextRefHandle(refs[i])), places[i]) << i;
    ASSERT_EQ(TextOfRef(arena, refs[i]), texts[i]) << i;
    ASSERT_EQ(places[i][texts[i].size()], u'\0') << i;
  }
  EXPECT_GE(arena.MemoryUsage(), 20000 * sizeof(char16_t));
  EXPECT_EQ(TextOfRef(arena, 0), u"");
}

// Sharing keeps a chunk alive in the borrower, ends the writer's right to
// overwrite it in place, and costs the borrower no text bytes.
TEST(TextArenaTest, SharedChunksOutliveTheirWriterAndAreNotOverwritten) {
  auto writer = std::make_unique<TextArena>();
  const uint64_t small = Store(*writer, u"small text");
  const std::u16string long_text(300000, u'\u0416');
  const uint64_t big = Store(*writer, long_text);
  EXPECT_TRUE(writer->Writable(TextRefHandle(small)));
  EXPECT_TRUE(writer->Writable(TextRefHandle(big)));

  TextArena borrower;
  const std::size_t empty_usage = borrower.MemoryUsage();
  const uint64_t shared_small =
      MakeTextRef(borrower.Share(*writer, TextRefHandle(small)), TextRefLength(small));
  const uint64_t shared_big =
      MakeTextRef(borrower.Share(*writer, TextRefHandle(big)), TextRefLength(big));
  EXPECT_EQ(TextOfRef(borrower, shared_small), u"small text");
  EXPECT_EQ(TextOfRef(borrower, shared_small).data(), TextOfRef(*writer, small).data());
  EXPECT_FALSE(writer->Writable(TextRefHandle(small)));
  EXPECT_FALSE(writer->Writable(TextRefHandle(big)));
  EXPECT_FALSE(borrower.Writable(TextRefHandle(shared_small)));
  EXPECT_LT(borrower.MemoryUsage() - empty_usage, long_text.size());  // no text bytes

  // Borrowing the same chunk again gives the same chunk number.
  EXPECT_EQ(borrower.Share(*writer, TextRefHandle(small)), TextRefHandle(shared_small));

  writer.reset();
  EXPECT_EQ(TextOfRef(borrower, shared_small), u"small text");
  EXPECT_EQ(TextOfRef(borrower, shared_big), long_text);

  // Once the borrower lets go, a new writer's chunk is its own again.
  TextArena again;
  const uint64_t own = Store(again, u"own");
  {
    TextArena other;
    other.Share(again, TextRefHandle(own));
    EXPECT_FALSE(again.Writable(TextRefHandle(own)));
  }
  EXPECT_TRUE(again.Writable(TextRefHandle(own)));
}

// A chunk shared within one arena (a cell copied inside a grid) is seen
// through two handles: neither may overwrite it in place any more.
TEST(TextArenaTest, SharingWithinAnArenaEndsWritingInPlace) {
  TextArena arena;
  const uint64_t ref = Store(arena, u"copied within");
  const uint64_t copy = MakeTextRef(arena.Share(arena, TextRefHandle(ref)), TextRefLength(ref));
  EXPECT_EQ(TextOfRef(arena, copy), u"copied within");
  EXPECT_FALSE(arena.Writable(TextRefHandle(ref)));
  EXPECT_FALSE(arena.Writable(TextRefHandle(copy)));
  // Sharing a borrowed chunk within the arena again needs no new number.
  EXPECT_EQ(arena.Share(arena, TextRefHandle(copy)), TextRefHandle(copy));
  arena.Clear();
  EXPECT_TRUE(arena.empty());
}

TEST(TextArenaTest, TextReferencesKeepHandleAndLength) {
  const uint64_t largest_handle = (uint64_t{1} << TextArena::kHandleBits) - 1;
  for (const uint64_t handle : {uint64_t{0}, uint64_t{1}, uint64_t{12345}, largest_handle}) {
    for (const std::size_t length : {std::size_t{1}, std::size_t{77}, kMaxTextRefUnits}) {
      const uint64_t ref = MakeTextRef(handle, length);
      EXPECT_NE(ref, 0u);
      EXPECT_EQ(TextRefHandle(ref), handle);
      EXPECT_EQ(TextRefLength(ref), length);
    }
  }
}

// Decimal texts are made once per key and found again until Clear.
TEST(TextArenaTest, IntegerTextsKeepOneTextPerKey) {
  IntegerTexts texts;
  const std::vector<int64_t> values = {0, -1, 7, std::numeric_limits<int64_t>::min(),
                                       std::numeric_limits<int64_t>::max()};
  std::vector<const char16_t*> made;
  for (uint64_t key = 0; key < 1000; ++key) {
    const int64_t value = values[key % values.size()] + (key % values.size() == 2 ? key : 0);
    ASSERT_EQ(texts.Find(key), nullptr);
    const std::u16string_view text = texts.Add(key, value);
    ASSERT_EQ(text, U16(std::to_string(value)));
    ASSERT_EQ(text.data()[text.size()], u'\0');
    made.push_back(text.data());
  }
  for (uint64_t key = 0; key < 1000; ++key) ASSERT_EQ(texts.Find(key), made[key]) << key;
  EXPECT_EQ(std::u16string_view(texts.Find(3)), u"-9223372036854775808");
  texts.Clear();
  EXPECT_EQ(texts.Find(3), nullptr);
  EXPECT_EQ(texts.Add(3, 42), u"42");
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

}  // namespace
}  // namespace orvane::grid_test
