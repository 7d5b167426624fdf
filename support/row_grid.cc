/*
 * Stores a table of text and integer columns by record, records numbered in the order they are
 * added, while order_ maps each row to its record and positions_, built only when needed, maps
 * records back to rows. Text cells hold length-tagged references into a text arena that copies
 * between grids can share; integer cells' decimal text is made on demand into a cache that most
 * changes clear. Sorting remembers the column's sorted order with its groups of equal cells, so
 * sorting by it again can often restore instead of sort. FindRow goes through a per-column hash
 * index built on first use and kept in step with later cell changes.
 */
#include "support/row_grid.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "support/decimal_text.h"
#include "support/prefetch.h"
#include "support/row_sort.h"
#include "support/text_arena.h"
#include "support/value_index.h"

namespace orvane {

// A column: its cells by record, and the FindRow index of its values.
struct CRowGrid::Column {
  std::u16string name;
  int type = kColumnText;
  int width = -1;
  CellAlign align = CellAlign::kDefault;
  std::vector<uint64_t> text_refs;  // text columns: a text reference, 0 when empty
  std::vector<int64_t> values;      // integer columns: the value, 0 when empty
  // std::vector<bool> packs one bit per cell, which is how MemoryUsage counts it.
  std::vector<bool> present;        // integer columns: false when empty
  // Built by the first FindRow. It holds the records below `indexed`; rows
  // added since are indexed by the next FindRow, not one by one as they come.
  mutable std::unique_ptr<ValueIndex> index;
  // Records below this are in the index; IndexAdd and IndexRemove leave records at or above it
  // alone, since EnsureIndex adds those in one pass.
  mutable uint32_t indexed = 0;
};

namespace {

// ValueIndex's mark for no record; FindRow also starts its best row at it, above any real row.
constexpr uint32_t kNoRecord = ValueIndex::kNoRecord;

// An entry of a remembered order whose cell equals the one of the entry
// before; the rest of the entry is the record.
constexpr uint32_t kSameAsBefore = uint32_t{1} << 31;

// A chain of records holding one value is walked to find the lowest row at
// or after the start only up to this length; a value shared by more rows is
// searched for by binary search or by a scan, which then meets a match early.
constexpr int kChainWalkLimit = 32;

// The exact order, inlined into the grid's searches.
int CompareUnits(std::u16string_view a, std::u16string_view b) { return CompareUnitsExact(a, b); }

// Only ascending order is known; SortRows and SetSortKey throw here before changing anything.
void CheckOrder(SortOrder order) {
  if (order != SortOrder::kAscending) {
    throw std::invalid_argument("CRowGrid: unknown sort order");
  }
}

// Makes sure one more element fits, so that the push_back that follows
// cannot throw; vectors grow by doubling as usual.
template <typename Vector>
void MakeRoom(Vector& v) {
  // At least 16 slots, then doubling: an empty vector reserves 16, a full one of 16 reserves 32.
  if (v.size() == v.capacity()) v.reserve(std::max<std::size_t>(16, v.size() * 2));
}

// Finds the rows whose cell compares equal (0) under `compare`, which orders
// a record against the searched value the way the rows are sorted.
template <typename Compare>
bool FindRun(const std::vector<uint32_t>& order, bool sorted, Compare compare, int32_t* first,
             int32_t* last) {
  *first = -1;
  *last = -1;
  // Sorted rows hold all equal cells in one run: the first partition point skips cells below the
  // value, the second stops at the first cell above it.
  if (sorted) {
    const auto low = std::partition_point(order.begin(), order.end(),
                                          [&](uint32_t record) { return compare(record) < 0; });
    const auto high = std::partition_point(low, order.end(),
                                           [&](uint32_t record) { return compare(record) == 0; });
    // An empty run means no cell equals the value; both results stay -1.
    if (low == high) return false;
    *first = static_cast<int32_t>(low - order.begin());
    *last = static_cast<int32_t>(high - order.begin()) - 1;
    return true;
  }
  // Unsorted rows are all scanned, so first and last are the lowest and highest matching rows,
  // possibly with non-matching rows between them.
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (compare(order[i]) != 0) continue;
    if (*first < 0) *first = static_cast<int32_t>(i);
    *last = static_cast<int32_t>(i);
  }
  return *first >= 0;
}

}  // namespace

// What FindRow looks for: a text, or in an integer column a value.
struct CRowGrid::Probe {
  // True for an integer column: then value and its hash are used and text is left empty.
  bool integer = false;
  int64_t value = 0;
  std::u16string_view text;
  // Computed as the index hashes records, so integer probes use HashIntegerValue and text probes
  // follow the collation.
  uint64_t hash = 0;
};

CRowGrid::CRowGrid() = default;
CRowGrid::~CRowGrid() = default;

// The moved-from grid is left with no columns, no rows and the exact collation.
CRowGrid::CRowGrid(CRowGrid&& other) noexcept
    : columns_(std::move(other.columns_)),
      order_(std::move(other.order_)),
      records_in_order_(other.records_in_order_),
      positions_(std::move(other.positions_)),
      positions_valid_(other.positions_valid_),
      texts_(std::move(other.texts_)),
      integer_texts_(std::move(other.integer_texts_)),
      sorted_by_(other.sorted_by_),
      remembered_(std::move(other.remembered_)),
      tie_break_(other.tie_break_),
      collation_(other.collation_) {
  other.ResetAll();
  other.collation_ = Collation::kExact;
}

CRowGrid& CRowGrid::operator=(CRowGrid&& other) noexcept {
  // A self-move would otherwise empty the grid through other.ResetAll().
  if (this != &other) {
    columns_ = std::move(other.columns_);
    order_ = std::move(other.order_);
    records_in_order_ = other.records_in_order_;
    positions_ = std::move(other.positions_);
    positions_valid_ = other.positions_valid_;
    texts_ = std::move(other.texts_);
    integer_texts_ = std::move(other.integer_texts_);
    sorted_by_ = other.sorted_by_;
    remembered_ = std::move(other.remembered_);
    tie_break_ = other.tie_break_;
    collation_ = other.collation_;
    other.ResetAll();
    other.collation_ = Collation::kExact;
  }
  return *this;
}

// Swapping with empty vectors frees their memory, not just their contents. The collation is kept,
// so the move operations reset it themselves.
void CRowGrid::ResetAll() noexcept {
  std::vector<Column>().swap(columns_);
  ClearRows();
  std::vector<std::vector<uint32_t>>().swap(remembered_);
  tie_break_ = -1;
}

// Drops every cell, index, row order and cached text but keeps the columns; remembered orders are
// emptied, not removed, keeping one per column.
void CRowGrid::ClearRows() noexcept {
  for (Column& column : columns_) {
    std::vector<uint64_t>().swap(column.text_refs);
    std::vector<int64_t>().swap(column.values);
    std::vector<bool>().swap(column.present);
    column.index.reset();
  }
  std::vector<uint32_t>().swap(order_);
  // With no rows the order is trivially the identity.
  records_in_order_ = true;
  std::vector<uint32_t>().swap(positions_);
  positions_valid_ = false;
  texts_.Clear();
  integer_texts_.Clear();
  sorted_by_ = -1;
  ForgetOrders();
}

// remembered_ keeps its size, one entry per column, because CellChanged, RestoreOrder and
// SetCollation index it by column.
void CRowGrid::ForgetOrders() noexcept {
  for (std::vector<uint32_t>& order : remembered_) std::vector<uint32_t>().swap(order);
}

// Text hashes, sorted orders and sortedness depend on the collation, so text columns lose their
// index, remembered order and sorted state; integer columns keep theirs.
void CRowGrid::SetCollation(Collation collation) {
  if (collation == collation_) return;
  collation_ = collation;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    Column& column = columns_[i];
    if (column.type != kColumnText) continue;
    column.index.reset();
    std::vector<uint32_t>().swap(remembered_[i]);
    if (sorted_by_ == static_cast<int16_t>(i)) sorted_by_ = -1;
  }
}

int32_t CRowGrid::RowCount() const { return static_cast<int32_t>(order_.size()); }

int16_t CRowGrid::ColumnCount() const { return static_cast<int16_t>(columns_.size()); }

void CRowGrid::CheckRow(int32_t row) const {
  if (row < 0 || row >= RowCount()) throw std::out_of_range("CRowGrid: no such row");
}

// Both -1 and RowCount() mean append, as PlaceRecord takes them.
void CRowGrid::CheckInsertPosition(int32_t position) const {
  if (position < -1 || position > RowCount()) {
    throw std::out_of_range("CRowGrid::InsertRow: no such position");
  }
}

void CRowGrid::CheckColumn(int16_t col) const {
  if (col < 0 || col >= ColumnCount()) throw std::out_of_range("CRowGrid: no such column");
}

// Only the count and types of columns must match; names, widths and alignments may differ.
void CRowGrid::CheckLayoutMatches(const CRowGrid& other) const {
  bool same = columns_.size() == other.columns_.size();
  for (std::size_t i = 0; same && i < columns_.size(); ++i) {
    same = columns_[i].type == other.columns_[i].type;
  }
  if (!same) throw std::invalid_argument("CRowGrid: the grids' columns differ");
}

// A column defined on a grid that has rows gives every existing record an empty cell. Returns the
// new column's index.
int16_t CRowGrid::DefineColumn(std::u16string_view name, int type, int width, CellAlign align) {
  if (type != kColumnText && type != kColumnInteger) {
    throw std::invalid_argument("CRowGrid: unknown column type");
  }
  // Caps the count so that every column index fits the int16_t that ColumnCount and the cell calls
  // use.
  if (columns_.size() >= static_cast<std::size_t>(std::numeric_limits<int16_t>::max())) {
    throw std::length_error("CRowGrid: too many columns");
  }
  Column column;
  column.name = name;
  column.type = type;
  column.width = width;
  column.align = align;
  if (type == kColumnText) {
    column.text_refs.assign(order_.size(), 0);
  } else {
    column.values.assign(order_.size(), 0);
    column.present.assign(order_.size(), false);
  }
  // Reserved first, so that emplace_back cannot throw once the column is in, and remembered_ keeps
  // one entry per column.
  remembered_.reserve(columns_.size() + 1);
  columns_.push_back(std::move(column));
  remembered_.emplace_back();
  integer_texts_.Clear();
  return static_cast<int16_t>(columns_.size() - 1);
}

// Copying to itself keeps everything, or with with_rows false only drops the rows.
void CRowGrid::CopyLayoutTo(CRowGrid& dest, bool with_rows) const {
  if (&dest == this) {
    if (!with_rows) dest.ClearRows();
    return;
  }
  // dest's collation is not copied; it survives ResetAll.
  dest.ResetAll();
  dest.columns_.reserve(columns_.size());
  for (const Column& column : columns_) {
    Column copy;
    copy.name = column.name;
    copy.type = column.type;
    copy.width = column.width;
    copy.align = column.align;
    dest.columns_.push_back(std::move(copy));
  }
  dest.remembered_.resize(columns_.size());
  if (!with_rows) return;
  for (Column& column : dest.columns_) {
    if (column.type == kColumnText) {
      column.text_refs.reserve(order_.size());
    } else {
      column.values.reserve(order_.size());
      column.present.reserve(order_.size());
    }
  }
  dest.order_.reserve(order_.size());
  // Each row goes through CopyRecord, sharing texts rather than copying them, so dest's records
  // end up numbered in this grid's row order; InsertRow clears sorted_by_, so it is set after the
  // loop.
  for (const uint32_t record : order_) dest.CopyRecord(*this, record, -1);
  // Rows sorted by text under another collation need not be in order under
  // dest's.
  if (sorted_by_ >= 0 && (dest.collation_ == collation_ ||
                          columns_[static_cast<std::size_t>(sorted_by_)].type != kColumnText)) {
    dest.sorted_by_ = sorted_by_;
  }
}

uint32_t CRowGrid::AddRecord() {
  // Caps rows at 2^31 - 1, so row numbers fit int32_t and record numbers leave bit 31 free for
  // kSameAsBefore.
  if (order_.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw std::length_error("CRowGrid: too many rows");
  }
  // Every vector gets its room first, so that nothing changes unless all of
  // them can grow.
  MakeRoom(order_);
  if (positions_valid_) MakeRoom(positions_);
  for (Column& column : columns_) {
    if (column.type == kColumnText) {
      MakeRoom(column.text_refs);
    } else {
      MakeRoom(column.values);
      MakeRoom(column.present);
    }
    if (column.index) column.index->ReserveRecord();
  }
  // Every record has a row, so the record count equals order_.size(): the new record is numbered
  // after all others.
  const uint32_t record = static_cast<uint32_t>(order_.size());
  for (Column& column : columns_) {
    if (column.type == kColumnText) {
      column.text_refs.push_back(0);
    } else {
      column.values.push_back(0);
      column.present.push_back(false);
    }
    if (column.index) column.index->AddRecord();
  }
  return record;
}

// Puts record at row position, moving later rows down, and keeps positions_ right whenever it is
// valid. Returns the row.
int32_t CRowGrid::PlaceRecord(uint32_t record, int32_t position) {
  const int32_t rows = RowCount();
  if (position == -1 || position == rows) {
    // Records are numbered in the order they are added, so an appended row
    // keeps row i at record i.
    order_.push_back(record);
    if (positions_valid_) positions_.push_back(static_cast<uint32_t>(rows));
    return rows;
  }
  order_.insert(order_.begin() + position, record);
  // Rows no longer match records one to one, so RowOf needs positions_ from now on.
  records_in_order_ = false;
  if (positions_valid_) {
    // One slot for the new record, then every row from position on is renumbered: inserting at row
    // 2 of 5 rewrites rows 2 to 5.
    positions_.push_back(0);
    for (std::size_t i = static_cast<std::size_t>(position); i < order_.size(); ++i) {
      positions_[order_[i]] = static_cast<uint32_t>(i);
    }
  }
  return position;
}

int32_t CRowGrid::InsertRow(int32_t position) {
  CheckInsertPosition(position);
  const int32_t row = PlaceRecord(AddRecord(), position);
  // Even an appended empty row may sort before others, so sortedness is dropped; remembered orders
  // no longer list every record either.
  sorted_by_ = -1;
  ForgetOrders();
  integer_texts_.Clear();
  return row;
}

std::u16string_view CRowGrid::TextOf(const Column& column, uint32_t record) const {
  return TextOfRef(texts_, column.text_refs[record]);
}

bool CRowGrid::IsEmpty(const Column& column, uint32_t record) const {
  if (column.type == kColumnText) return column.text_refs[record] == 0;
  return !column.present[record];
}

// Only this column's sortedness and remembered order go stale: the other columns' remembered
// orders still hold the same records and cells.
void CRowGrid::CellChanged(int16_t col) {
  if (sorted_by_ == col) sorted_by_ = -1;
  std::vector<uint32_t>& remembered = remembered_[static_cast<std::size_t>(col)];
  if (!remembered.empty()) std::vector<uint32_t>().swap(remembered);
}

void CRowGrid::StoreText(int16_t col, uint32_t record, std::u16string_view text) {
  Column& column = columns_[col];
  // The reference has room for lengths up to kMaxTextRefUnits; longer text throws before anything
  // changes.
  if (text.size() > kMaxTextRefUnits) throw std::length_error("CRowGrid: cell text too long");
  const uint64_t old = column.text_refs[record];
  // The new place is found (and allocated) before anything changes. A text
  // no longer than the old one takes the old one's place, unless that place
  // is shared with another grid or another cell.
  uint64_t handle = 0;
  char16_t* data = nullptr;
  if (!text.empty()) {
    // The old place held the old length plus a terminating unit, so any text no longer than it
    // fits with its own terminator.
    if (old != 0 && text.size() <= TextRefLength(old) && texts_.Writable(TextRefHandle(old))) {
      handle = TextRefHandle(old);
      data = texts_.At(handle);
    } else {
      // One extra unit for the terminating zero.
      handle = texts_.Allocate(text.size() + 1, &data);
    }
  }
  // Out of the index while the cell still holds the value it was hashed under.
  IndexRemove(column, record);
  if (!text.empty()) {
    // `text` may be a view of this very cell.
    std::memmove(data, text.data(), text.size() * sizeof(char16_t));
    data[text.size()] = u'\0';
  }
  // The length goes into the reference, so a shorter text in an old place is read only to its own
  // length.
  column.text_refs[record] = text.empty() ? 0 : MakeTextRef(handle, text.size());
  IndexAdd(column, record);
  CellChanged(col);
}

void CRowGrid::StoreInteger(int16_t col, uint32_t record, std::optional<int64_t> value) {
  Column& column = columns_[col];
  IndexRemove(column, record);
  // An empty cell is stored as 0 with present false.
  column.values[record] = value.value_or(0);
  column.present[record] = value.has_value();
  IndexAdd(column, record);
  CellChanged(col);
}

void CRowGrid::SetCellText(int32_t row, int16_t col, std::u16string_view text) {
  CheckRow(row);
  CheckColumn(col);
  const uint32_t record = order_[static_cast<std::size_t>(row)];
  if (columns_[col].type == kColumnText) {
    StoreText(col, record, text);
  } else if (text.empty()) {
    StoreInteger(col, record, std::nullopt);
  } else {
    // Text that ParseInteger rejects throws and leaves the cell as it was.
    const std::optional<int64_t> value = ParseInteger(text);
    if (!value) throw std::invalid_argument("CRowGrid: not a number for an integer column");
    StoreInteger(col, record, value);
  }
  // Only now: `text` may have been a view of an integer cell's text.
  integer_texts_.Clear();
}

void CRowGrid::SetCellInt(int32_t row, int16_t col, int32_t value) {
  SetCellInt64(row, col, value);
}

void CRowGrid::SetCellInt64(int32_t row, int16_t col, int64_t value) {
  CheckRow(row);
  CheckColumn(col);
  const uint32_t record = order_[static_cast<std::size_t>(row)];
  if (columns_[col].type == kColumnText) {
    char digits[24];
    // 24 chars hold any int64_t: the longest, INT64_MIN, has 20.
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    char16_t text[24];
    const std::size_t size = static_cast<std::size_t>(end.ptr - digits);
    // Digits and sign are ASCII, so each char widens to the same char16_t.
    std::copy(digits, end.ptr, text);
    StoreText(col, record, std::u16string_view(text, size));
  } else {
    StoreInteger(col, record, value);
  }
  integer_texts_.Clear();
}

// Integer cells get their decimal text once, in integer_texts_, under a key of the record shifted
// left 16 bits with the column in the low bits (record 3, column 2 gives 0x30002). The view lasts
// until that cache is cleared.
std::u16string_view CRowGrid::ViewOf(int32_t row, int16_t col) const {
  CheckRow(row);
  CheckColumn(col);
  const Column& column = columns_[col];
  const uint32_t record = order_[static_cast<std::size_t>(row)];
  if (column.type == kColumnText) return TextOf(column, record);
  // An empty integer cell shows as empty text, without using the cache.
  if (!column.present[record]) return std::u16string_view(u"");
  const uint64_t key = (static_cast<uint64_t>(record) << 16) | static_cast<uint16_t>(col);
  if (const char16_t* text = integer_texts_.Find(key)) return std::u16string_view(text);
  return integer_texts_.Add(key, column.values[record]);
}

const char16_t* CRowGrid::CellText(int32_t row, int16_t col) const {
  return ViewOf(row, col).data();
}

std::u16string_view CRowGrid::CellView(int32_t row, int16_t col) const { return ViewOf(row, col); }

// A text cell that ParseInteger rejects, and an empty integer cell, both give 0.
int64_t CRowGrid::CellInt64(int32_t row, int16_t col) const {
  CheckRow(row);
  CheckColumn(col);
  const Column& column = columns_[col];
  const uint32_t record = order_[static_cast<std::size_t>(row)];
  if (column.type == kColumnInteger) return column.values[record];
  return ParseInteger(TextOf(column, record)).value_or(0);
}

void CRowGrid::PrefetchCells(int32_t row) const {
  // Only a hint, so rows out of range are ignored instead of throwing.
  if (row < 0 || static_cast<std::size_t>(row) >= order_.size()) return;
  const uint32_t record = order_[static_cast<std::size_t>(row)];
  for (const Column& column : columns_) {
    if (column.type == kColumnText) {
      PrefetchLine(&column.text_refs[record]);
    } else {
      PrefetchLine(&column.values[record]);
    }
  }
}

// The view holds raw pointers into the column's vectors and the arena, so it is only good until
// the column's vectors next reallocate.
ColumnView CRowGrid::SortView(const Column& column) const {
  ColumnView view;
  view.text = column.type == kColumnText;
  view.text_refs = column.text_refs.data();
  view.texts = &texts_;
  view.values = column.values.data();
  view.collation = collation_;
  return view;
}

int CRowGrid::CompareTexts(std::u16string_view a, std::u16string_view b) const {
  if (collation_ == Collation::kExact) return CompareUnits(a, b);
  return CompareText(a, b, Collation::kIgnoreCase);
}

int CRowGrid::CompareRecords(const Column& column, uint32_t a, uint32_t b) const {
  return SortView(column).Compare(a, b);
}

// --- Sorting ----------------------------------------------------------------

bool CRowGrid::RestoreOrder(int16_t col, int16_t tie) {
  // Restores the order the column was last sorted into, if it still lists every row; false sends
  // SortRows to SortAnew.
  std::vector<uint32_t>& remembered = remembered_[static_cast<std::size_t>(col)];
  // ForgetOrders and CellChanged leave the remembered order empty, so a size mismatch means it is
  // stale.
  if (remembered.size() != order_.size() || order_.empty()) return false;
  std::vector<uint32_t> restored(remembered.size());
  bool groups = false;
  for (std::size_t i = 0; i < remembered.size(); ++i) {
    restored[i] = remembered[i] & ~kSameAsBefore;
    groups = groups || (remembered[i] & kSameAsBefore) != 0;
  }
  // Without groups of equal cells the remembered order is the only possible order, and is taken as
  // it stands.
  if (groups) {
    // Rows with equal cells take the order they have now: a counting sort of
    // the current order by group. Then the tie-break's, if any.
    std::vector<uint32_t> group_of(order_.size());
    std::vector<uint32_t> next_slot;
    for (std::size_t i = 0; i < remembered.size(); ++i) {
      // An entry without the flag starts a new group; next_slot holds each group's first slot and
      // group_of each record's group.
      if ((remembered[i] & kSameAsBefore) == 0) next_slot.push_back(static_cast<uint32_t>(i));
      group_of[restored[i]] = static_cast<uint32_t>(next_slot.size() - 1);
    }
    // Placing records in their current order keeps equal cells stable: with remembered A, B (same
    // as A), C and current order B, C, A, the result is B, A, C.
    for (const uint32_t record : order_) restored[next_slot[group_of[record]]++] = record;
    const Column* const tie_column = tie >= 0 ? &columns_[static_cast<std::size_t>(tie)] : nullptr;
    for (std::size_t begin = 0; begin < restored.size();) {
      std::size_t end = begin + 1;
      while (end < restored.size() && (remembered[end] & kSameAsBefore) != 0) ++end;
      if (end - begin > 1 && tie_column != nullptr) {
        // Each group of equal cells is then sorted by the tie-break column, stably, so its earlier
        // order breaks the remaining ties.
        std::stable_sort(
            restored.begin() + static_cast<std::ptrdiff_t>(begin),
            restored.begin() + static_cast<std::ptrdiff_t>(end),
            [&](uint32_t a, uint32_t b) { return CompareRecords(*tie_column, a, b) < 0; });
      }
      // The group's new order is written back with the same flags, so the next restore starts from
      // it.
      for (std::size_t i = begin; i < end; ++i) {
        remembered[i] = restored[i] | (i > begin ? kSameAsBefore : 0);
      }
      begin = end;
    }
  }
  order_.swap(restored);
  return true;
}

void CRowGrid::SortAnew(int16_t col, int16_t tie) {
  const ColumnView primary = SortView(columns_[static_cast<std::size_t>(col)]);
  ColumnView tie_view;
  if (tie >= 0) tie_view = SortView(columns_[static_cast<std::size_t>(tie)]);
  // Sorting starts from the current order, not from record order.
  std::vector<uint32_t> sorted(order_);
  std::vector<uint8_t> same;
  SortRecords(primary, tie >= 0 ? &tie_view : nullptr, &sorted, &same);
  const std::size_t n = sorted.size();
  std::vector<uint32_t> remembered(n);
  // SortRecords' same flags become the kSameAsBefore bits of the order remembered for col.
  for (std::size_t i = 0; i < n; ++i) remembered[i] = sorted[i] | (same[i] ? kSameAsBefore : 0);
  order_.swap(sorted);
  remembered_[static_cast<std::size_t>(col)].swap(remembered);
}

void CRowGrid::SortRows(int16_t col, SortOrder order) {
  CheckColumn(col);
  CheckOrder(order);
  integer_texts_.Clear();
  // A tie-break by the sorted column itself breaks no ties.
  const int16_t tie = tie_break_ == col ? int16_t{-1} : tie_break_;
  // Rows already sorted by col need no work without a tie-break; the tie-break is used once either
  // way.
  if (sorted_by_ == col && tie < 0) {
    tie_break_ = -1;
    return;
  }
  // A remembered order is restored when it is still whole; otherwise the rows are sorted afresh
  // and that order is remembered.
  if (!RestoreOrder(col, tie)) SortAnew(col, tie);
  tie_break_ = -1;
  sorted_by_ = col;
  // The order changed, so positions_ must be rebuilt before RowOf uses it.
  positions_valid_ = false;
  records_in_order_ = true;
  // A sort that leaves row i at record i, as sorting rows already in record order can, brings back
  // the fast path of RowOf and frees positions_.
  for (std::size_t i = 0; records_in_order_ && i < order_.size(); ++i) {
    records_in_order_ = order_[i] == i;
  }
  if (records_in_order_) std::vector<uint32_t>().swap(positions_);
}

void CRowGrid::SetSortKey(int16_t col, SortOrder order) {
  CheckColumn(col);
  CheckOrder(order);
  // Only remembered for the next SortRows, which uses it once and clears it.
  tie_break_ = col;
  integer_texts_.Clear();
}

// --- The hash index -------------------------------------------------------

uint64_t CRowGrid::HashOfText(std::u16string_view text) const {
  // The case-ignoring hash must give equal hashes to texts EqualText finds equal ignoring case, or
  // FindRow would miss them.
  return collation_ == Collation::kExact ? HashTextValue<false>(text) : HashTextValue<true>(text);
}

uint64_t CRowGrid::HashRecord(const Column& column, uint32_t record) const {
  if (column.type == kColumnInteger) return HashIntegerValue(column.values[record]);
  return HashOfText(TextOf(column, record));
}

// Adds a record with a non-empty cell. May throw std::bad_alloc; the index
// stays whole then.
void CRowGrid::IndexInsert(const Column& column, uint32_t record) const {
  const bool text = column.type == kColumnText;
  // Records count as the same value when CompareRecords finds them equal under the grid's
  // collation.
  column.index->Insert(
      record, HashRecord(column, record),
      [&](uint32_t other) { return CompareRecords(column, other, record) == 0; },
      text ? column.text_refs.size() : column.values.size(),
      text ? column.text_refs.capacity() : column.values.capacity());
}

void CRowGrid::ReserveRows(int32_t rows) {
  // Reserves room only; indexes are not touched, and zero or negative counts do nothing.
  if (rows <= 0) return;
  const std::size_t n = static_cast<std::size_t>(rows);
  order_.reserve(n);
  if (positions_valid_) positions_.reserve(n);
  for (Column& column : columns_) {
    if (column.type == kColumnText) {
      column.text_refs.reserve(n);
    } else {
      column.values.reserve(n);
      column.present.reserve(n);
    }
  }
}

// A cell of an indexed record changes: the record leaves the index while its
// cell still holds the value it was indexed under, and comes back with the
// new one. Records the index does not hold yet wait for the next FindRow.
void CRowGrid::IndexAdd(const Column& column, uint32_t record) {
  // Empty cells are never indexed: FindRow finds empty text by a scan.
  if (!column.index || record >= column.indexed || IsEmpty(column, record)) return;
  try {
    IndexInsert(column, record);
  } catch (const std::bad_alloc&) {
    // An index that cannot follow is dropped; FindRow builds it anew.
    column.index.reset();
  }
}

void CRowGrid::IndexRemove(const Column& column, uint32_t record) {
  if (!column.index || record >= column.indexed || IsEmpty(column, record)) return;
  column.index->Remove(record, [&] { return HashRecord(column, record); });
}

// Builds the index on first use, and adds the records added since the last
// use. When that throws, the index holds the records added so far.
const ValueIndex& CRowGrid::EnsureIndex(const Column& column) const {
  // The index lives in a mutable field, so the const searches can build it.
  if (!column.index) {
    column.index = std::make_unique<ValueIndex>();
    column.indexed = 0;
  }
  // indexed moves past a record only after its insert succeeds, so after a throw the next call
  // starts again at the failed record.
  for (; column.indexed < order_.size(); ++column.indexed) {
    if (!IsEmpty(column, column.indexed)) IndexInsert(column, column.indexed);
  }
  return *column.index;
}

void CRowGrid::EnsurePositions() const {
  // Nothing to build when rows are in record order, where RowOf needs no table.
  if (records_in_order_ || positions_valid_) return;
  positions_.resize(order_.size());
  for (std::size_t i = 0; i < order_.size(); ++i) positions_[order_[i]] = static_cast<uint32_t>(i);
  positions_valid_ = true;
}

uint32_t CRowGrid::RowOf(uint32_t record) const {
  // positions_ is valid here only after EnsurePositions, unless rows are in record order.
  return records_in_order_ ? record : positions_[record];
}

int CRowGrid::CompareToProbe(const Column& column, uint32_t record, const Probe& probe) const {
  if (probe.integer) {
    // Empty integer cells compare as 0, since their value is stored as 0.
    const int64_t value = column.values[record];
    return (value > probe.value) - (value < probe.value);
  }
  return CompareTexts(TextOf(column, record), probe.text);
}

bool CRowGrid::MatchesProbe(const Column& column, uint32_t record, const Probe& probe) const {
  // Unlike the comparison, a match needs the cell to be present.
  if (probe.integer) return column.present[record] && column.values[record] == probe.value;
  if (collation_ == Collation::kExact) return TextOf(column, record) == probe.text;
  return EqualText(TextOf(column, record), probe.text, Collation::kIgnoreCase);
}

// Returns the lowest row at or after start whose cell equals text under the collation, or -1.
// Empty text finds the first empty cell by a scan.
int32_t CRowGrid::FindRow(int32_t start, int16_t col, std::u16string_view text) const {
  CheckColumn(col);
  const int32_t rows = RowCount();
  if (start < 0 || start > rows) throw std::out_of_range("CRowGrid::FindRow: no such start row");
  const Column& column = columns_[col];
  if (text.empty()) {
    for (int32_t row = start; row < rows; ++row) {
      if (IsEmpty(column, order_[static_cast<std::size_t>(row)])) return row;
    }
    return -1;
  }
  // start may equal the row count, which finds nothing.
  if (start == rows) return -1;
  Probe probe;
  if (column.type == kColumnInteger) {
    const std::optional<int64_t> value = ParseInteger(text);
    // Only a number's own decimal text can equal a cell's text.
    if (!value || !IsDecimalTextOf(text, *value)) return -1;
    probe.integer = true;
    probe.value = *value;
    probe.hash = HashIntegerValue(*value);
  } else {
    probe.text = text;
    probe.hash = HashOfText(text);
  }
  const ValueIndex& index = EnsureIndex(column);
  const uint32_t head =
      index.Find(probe.hash, [&](uint32_t record) { return MatchesProbe(column, record, probe); });
  if (head == kNoRecord) return -1;
  EnsurePositions();
  uint32_t best = kNoRecord;
  int walked = 0;
  uint32_t record = head;
  // The lowest row at or after start along the chain is kept, walking at most kChainWalkLimit
  // records.
  for (; record != kNoRecord && walked < kChainWalkLimit; ++walked) {
    const uint32_t row = RowOf(record);
    record = index.Next(record);
    if (row >= static_cast<uint32_t>(start) && row < best) best = row;
  }
  // The whole chain was walked, so best is the answer.
  if (record == kNoRecord) return best == kNoRecord ? -1 : static_cast<int32_t>(best);
  // A value shared by many rows.
  if (sorted_by_ == col) {
    // Empty integer cells sort among the zeros but do not match "0".
    for (auto match = std::partition_point(
             order_.begin() + start, order_.end(),
             [&](uint32_t candidate) { return CompareToProbe(column, candidate, probe) < 0; });
         match != order_.end() && CompareToProbe(column, *match, probe) == 0; ++match) {
      // Rows from the partition point on are at or after start and in row order, so the first that
      // matches is the lowest.
      if (MatchesProbe(column, *match, probe)) return static_cast<int32_t>(match - order_.begin());
    }
    return -1;
  }
  for (int32_t row = start; row < rows; ++row) {
    if (MatchesProbe(column, order_[static_cast<std::size_t>(row)], probe)) return row;
  }
  return -1;
}

bool CRowGrid::FindRange(int32_t* first, int32_t* last, int key_count, int16_t col,
                         std::u16string_view value) const {
  // Only one sort key is supported.
  if (key_count != 1) throw std::invalid_argument("CRowGrid::FindRange: key_count must be 1");
  if (first == nullptr || last == nullptr) {
    throw std::invalid_argument("CRowGrid::FindRange: null result");
  }
  CheckColumn(col);
  const Column& column = columns_[col];
  // Binary search only when the rows are known sorted by this column; otherwise FindRun scans.
  const bool sorted = sorted_by_ == col;
  if (column.type == kColumnInteger) {
    // A value that does not parse is searched for as 0, and empty integer cells, stored as 0,
    // compare equal to it.
    const int64_t wanted = ParseInteger(value).value_or(0);
    return FindRun(
        order_, sorted,
        [&](uint32_t record) {
          const int64_t cell = column.values[record];
          return (cell > wanted) - (cell < wanted);
        },
        first, last);
  }
  if (collation_ == Collation::kExact) {
    return FindRun(
        order_, sorted,
        [&](uint32_t record) { return CompareUnits(TextOf(column, record), value); }, first, last);
  }
  return FindRun(
      order_, sorted,
      [&](uint32_t record) {
        return CompareText(TextOf(column, record), value, Collation::kIgnoreCase);
      },
      first, last);
}

bool CRowGrid::FindPrefixRange(int32_t* first, int32_t* last, int32_t n, int key_count, int16_t col,
                               std::u16string_view value) const {
  if (key_count != 1) {
    throw std::invalid_argument("CRowGrid::FindPrefixRange: key_count must be 1");
  }
  if (first == nullptr || last == nullptr) {
    throw std::invalid_argument("CRowGrid::FindPrefixRange: null result");
  }
  CheckColumn(col);
  // n counts units of value, from 0 to its length; an n of 0 makes every row match.
  if (n < 0 || static_cast<std::size_t>(n) > value.size()) {
    throw std::invalid_argument("CRowGrid::FindPrefixRange: prefix longer than the value");
  }
  const Column& column = columns_[col];
  if (column.type != kColumnText) {
    throw std::invalid_argument("CRowGrid::FindPrefixRange: not a text column");
  }
  const std::u16string_view prefix = value.substr(0, static_cast<std::size_t>(n));
  // A cell cut to the prefix's length orders against the prefix as the whole
  // cell does, except that every cell beginning with it compares equal. Both
  // collations compare unit by unit, so the cut is the same for both.
  if (collation_ == Collation::kExact) {
    return FindRun(
        order_, sorted_by_ == col,
        [&](uint32_t record) {
          return CompareUnits(TextOf(column, record).substr(0, prefix.size()), prefix);
        },
        first, last);
  }
  return FindRun(
      order_, sorted_by_ == col,
      [&](uint32_t record) {
        return CompareText(TextOf(column, record).substr(0, prefix.size()), prefix,
                           Collation::kIgnoreCase);
      },
      first, last);
}

// Gives each text cell of the source record a reference into this grid's arena, sharing the
// source's text; integer and empty cells get 0.
void CRowGrid::ShareTexts(const CRowGrid& source, uint32_t source_record, uint64_t* refs) {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const Column& from = source.columns_[i];
    refs[i] = 0;
    if (from.type != kColumnText) continue;
    const uint64_t ref = from.text_refs[source_record];
    if (ref == 0) continue;
    refs[i] = MakeTextRef(texts_.Share(source.texts_, TextRefHandle(ref)), TextRefLength(ref));
  }
}

// Sets the record's cells from refs and the source record, keeping each index and remembered order
// in step; IndexAdd drops an index rather than throw.
void CRowGrid::FillCopy(const CRowGrid& source, uint32_t source_record, uint32_t record,
                        const uint64_t* refs) noexcept {
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const int16_t col = static_cast<int16_t>(i);
    Column& column = columns_[i];
    const Column& from = source.columns_[i];
    IndexRemove(column, record);
    if (column.type == kColumnText) {
      column.text_refs[record] = refs[i];
    } else {
      column.values[record] = from.values[source_record];
      column.present[record] = from.present[source_record];
    }
    IndexAdd(column, record);
    CellChanged(col);
  }
}

// Texts are shared before the row is inserted, so a throw while sharing adds no row.
void CRowGrid::CopyRecord(const CRowGrid& source, uint32_t source_record, int32_t position) {
  // One reference per column; on the stack for the usual few columns.
  constexpr std::size_t kInlineColumns = 16;
  uint64_t inline_refs[kInlineColumns];
  std::unique_ptr<uint64_t[]> heap_refs;
  uint64_t* refs = inline_refs;
  if (columns_.size() > kInlineColumns) {
    // Left uninitialized: ShareTexts writes every entry.
    heap_refs = std::make_unique_for_overwrite<uint64_t[]>(columns_.size());
    refs = heap_refs.get();
  }
  ShareTexts(source, source_record, refs);
  const int32_t placed = InsertRow(position);
  FillCopy(source, source_record, order_[static_cast<std::size_t>(placed)], refs);
}

void CRowGrid::CopyRowTo(int32_t row, CRowGrid& dest, int32_t dest_row) const {
  CheckRow(row);
  // All checks come before dest changes.
  CheckLayoutMatches(dest);
  dest.CheckInsertPosition(dest_row);
  dest.CopyRecord(*this, order_[static_cast<std::size_t>(row)], dest_row);
}

// An estimate from capacities, not sizes, plus what the indexes, the arena and the integer text
// cache report.
std::size_t CRowGrid::MemoryUsage() const {
  std::size_t bytes = columns_.capacity() * sizeof(Column);
  for (const Column& column : columns_) {
    bytes += column.text_refs.capacity() * sizeof(uint64_t) +
             column.values.capacity() * sizeof(int64_t) + column.present.capacity() / 8;
    if (column.index) bytes += column.index->MemoryUsage();
  }
  bytes += (order_.capacity() + positions_.capacity()) * sizeof(uint32_t);
  bytes += remembered_.capacity() * sizeof(std::vector<uint32_t>);
  for (const std::vector<uint32_t>& order : remembered_)
    bytes += order.capacity() * sizeof(uint32_t);
  return bytes + texts_.MemoryUsage() + integer_texts_.MemoryUsage();
}

}  // namespace orvane
