// CRowGrid: an in-memory table with named, typed columns and numbered rows,
// built to hold millions of rows.
//
// Rows are numbered from 0 in their current order; sorting renumbers them.
// Text is UTF-16 and compares under the grid's collation (see case_fold.h):
// by default exactly, code unit by code unit (as unsigned 16-bit values, a
// prefix before any longer text), or without regard to letter case. Integers
// are 64-bit and compare numerically. An empty cell reads as the empty text,
// or as 0 in an integer column.
//
// Collation. Every comparison of texts the grid makes follows its collation:
// the order SortRows gives, which cells FindRow takes as equal to the text
// sought, which FindRange and FindPrefixRange find. Cells keep the text
// stored in them whatever the collation; only comparisons change. Each grid
// has its own collation: rows copied from a grid of another collation are
// compared under the destination's.
//
// Storage. Each row is a "record" that never moves; the order of the rows is
// a permutation of records, so sorting moves 4 bytes a row. Text cells keep
// their code units, NUL-terminated, in a TextArena (text_arena.h) and hold
// only their place and length (8 bytes): reading a cell never copies and
// never allocates. CopyRowTo and CopyLayoutTo with rows share the source's
// text instead of copying it, so a row carried from one grid into another
// costs its cell references, not its text again. Written text never changes
// while another grid (or another cell) can see it. Integer cells hold their
// value (8 bytes) and get their decimal text only when CellText or CellView
// asks for it.
//
// Searching. FindRow uses a hash index per column (value_index.h), built on
// first use. FindRange and FindPrefixRange binary-search when the grid is
// known to be sorted by the searched column and scan otherwise.
//
// Const member functions may update internal caches (the hash index, the
// record-to-row map, integer texts), so a grid must not be used from two
// threads at once, not even for reading. Grids that share text are separate
// all the same: each may be used on its own thread (CopyRowTo uses both of
// its grids).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/case_fold.h"
#include "support/text_arena.h"

namespace orvane {

// Column types.
inline constexpr int kColumnText = -9;    // wide variable-length text
inline constexpr int kColumnInteger = 4;  // integer (64-bit storage)

enum class SortOrder : int { kAscending = 1 };
enum class CellAlign : int { kDefault = -1 };

class ValueIndex;
struct ColumnView;

class CRowGrid {
 public:
  // A grid without columns or rows.
  CRowGrid();
  ~CRowGrid();
  CRowGrid(const CRowGrid&) = delete;
  CRowGrid& operator=(const CRowGrid&) = delete;
  // A moved-from grid is empty, as a new one: no columns, no rows, kExact.
  CRowGrid(CRowGrid&& other) noexcept;
  CRowGrid& operator=(CRowGrid&& other) noexcept;

  // Adds a column and returns its index (0, 1, 2, ...). Existing rows get an
  // empty cell in it. `type` is kColumnText or kColumnInteger, anything else
  // throws std::invalid_argument; more than 32767 columns throw
  // std::length_error. `width` and `align` are kept for display only.
  int16_t DefineColumn(std::u16string_view name, int type, int width = -1,
                       CellAlign align = CellAlign::kDefault);

  // The collation of every text comparison (kExact for a new grid). A grid
  // may change it at any time, rows or not: the hash indexes of text columns
  // are dropped (and built anew by the next FindRow), and the remembered
  // sort orders of text columns are forgotten, as is the grid's being sorted
  // by a text column, since the rows need not be in order under the new
  // collation; the next SortRows by such a column sorts anew (and finds rows
  // already in order in one pass). Rows keep their current order, and what
  // is known of integer columns stays. Setting the collation the grid has
  // changes nothing.
  void SetCollation(Collation collation);
  Collation collation() const { return collation_; }

  // Gives `dest` exactly this grid's columns, at the same indices; dest
  // keeps its own collation. Without `with_rows` dest is left without rows
  // whatever it held (and lets go of any text it shared with other grids);
  // with it, dest also gets a copy of every row in the current order,
  // sharing this grid's text as CopyRowTo does, and counts as sorted by the
  // column this grid is sorted by when that column holds integers or the two
  // grids have the same collation. Copying a grid onto itself keeps the
  // columns and, without `with_rows`, removes all rows.
  void CopyLayoutTo(CRowGrid& dest, bool with_rows = false) const;

  // Inserts a row of empty cells and returns its index: at the end for -1,
  // before row `position` for 0..RowCount(). Other positions throw
  // std::out_of_range; a grid already holding INT32_MAX rows throws
  // std::length_error. Inserting in the middle costs time linear in the rows.
  int32_t InsertRow(int32_t position = -1);

  // Stores a copy of `text`. In an integer column the text must be empty
  // (the cell becomes empty) or a decimal number that fits 64 bits (optional
  // sign, digits only); anything else throws std::invalid_argument. A cell
  // holds at most 16777215 code units (std::length_error beyond). `text` may
  // be a view of this grid's own cells.
  void SetCellText(int32_t row, int16_t col, std::u16string_view text);
  // Store an integer; in a text column, its decimal text.
  void SetCellInt(int32_t row, int16_t col, int32_t value);
  void SetCellInt64(int32_t row, int16_t col, int64_t value);

  // The cell's text, NUL-terminated: u"" for an empty cell, the decimal text
  // of an integer cell. The pointer stays valid across further reads of any
  // cells until the grid is next changed (any non-const member function).
  // A text cell that holds U+0000 ends early when read as a C string; use
  // CellView for such texts.
  const char16_t* CellText(int32_t row, int16_t col) const;
  // The same text as a view, with the same lifetime.
  std::u16string_view CellView(int32_t row, int16_t col) const;
  // An integer cell's value (0 when empty). A text cell's text read as a
  // decimal number: an optional sign and digits that fit 64 bits, all of the
  // text; anything else (the empty text included) reads as 0.
  int64_t CellInt64(int32_t row, int16_t col) const;
  // Only a hint for walks over many rows, which changes no result: asks for
  // the cells of `row` in every column, so that reading them a little later
  // does not wait for memory. A row out of range is ignored.
  void PrefetchCells(int32_t row) const;

  // Sorts the rows by column `col`, ascending and stably: rows with equal
  // cells (equal under the collation, for texts) keep their order, unless
  // SetSortKey named a tie-break column for this sort. Any order other than
  // kAscending throws std::invalid_argument.
  //
  // Nothing happens when the grid is already sorted by `col` and no
  // tie-break is pending. The grid counts as sorted by `col` until a row is
  // inserted, a cell of `col` is set, or (for a text column) the collation
  // changes. The grid remembers the order of its last sort by each column
  // until a row is inserted, a cell of that column is set or (for a text
  // column) the collation changes, and returns to it in linear time (rows
  // with equal cells then take their current order, or the tie-break's).
  // Otherwise the rows are sorted anew (row_sort.h): in one pass when they
  // are in order already, in about linear time when they nearly are, at
  // worst with O(n log n) comparisons. Remembered orders cost 4 bytes a row
  // for each column sorted by.
  void SortRows(int16_t col, SortOrder order = SortOrder::kAscending);
  // Makes `col` the tie-break of the next SortRows only: rows whose sort
  // cells are equal are then ordered by this column (and stay in their order
  // when equal in both).
  void SetSortKey(int16_t col, SortOrder order = SortOrder::kAscending);

  // The lowest index >= `start` of a row whose cell equals `text` under the
  // collation, or -1. In an integer column a cell equals the text it reads
  // as (so "7" finds 7, "07" and "+7" find nothing), and "" finds empty
  // cells. `start` may be 0..RowCount(), else std::out_of_range. O(1) on
  // average when few rows share the value, through a hash index of the
  // column built on first use (linear in the rows, once). Cells set in rows
  // the index holds are kept up to date in it at once; rows added since
  // the last FindRow on the column are indexed by the next one, so that rows
  // added in bulk with no lookups between them cost no index upkeep.
  // Looking for "" scans.
  int32_t FindRow(int32_t start, int16_t col, std::u16string_view text) const;
  // Makes room for `rows` rows in all, so that adding rows up to that count
  // moves no cells. Only a matter of speed and memory; never shrinks. Throws
  // std::bad_alloc when memory is short, the rows unchanged.
  void ReserveRows(int32_t rows);

  // Sets *first and *last to the lowest and highest index of the rows whose
  // cell equals `value` (under the collation) and returns true; returns false (both set to -1)
  // when there is none. In an integer column `value` is read as CellInt64
  // reads text and compared numerically, so "0" also finds empty cells.
  // Binary search when the grid is sorted by `col`; otherwise a scan, whose
  // matches need not be contiguous (sort first when a run is needed).
  // `key_count` must be 1 (std::invalid_argument otherwise).
  bool FindRange(int32_t* first, int32_t* last, int key_count, int16_t col,
                 std::u16string_view value) const;
  // As FindRange, for the rows whose text begins with the first `n` code
  // units of `value` under the collation (0 <= n <= value.size(), else
  // std::invalid_argument).
  // Text columns only: an integer column throws std::invalid_argument.
  bool FindPrefixRange(int32_t* first, int32_t* last, int32_t n, int key_count, int16_t col,
                       std::u16string_view value) const;

  // Inserts a copy of row `row` into `dest` at `dest_row` (-1 appends, as in
  // InsertRow). `dest` must have the same column types in the same order
  // (std::invalid_argument otherwise); it may be this grid. The copy's text
  // cells share this grid's text instead of copying it: either grid may
  // change, clear or destroy its cells without the other noticing. A grid
  // can hold texts of at most about a million chunks of its own and others'
  // (std::length_error beyond). When it throws, dest is unchanged.
  void CopyRowTo(int32_t row, CRowGrid& dest, int32_t dest_row = -1) const;

  int32_t RowCount() const;
  int16_t ColumnCount() const;

  // The heap bytes this grid holds: cells, row order, indexes, cached texts,
  // and the text chunks it wrote. Text borrowed from other grids counts with
  // the grid that wrote it (and nowhere once that grid let go of it), so the
  // figures of several grids add up without counting shared text twice.
  std::size_t MemoryUsage() const;

 private:
  struct Column;  // defined in row_grid.cc
  struct Probe;

  void CheckRow(int32_t row) const;
  void CheckInsertPosition(int32_t position) const;
  void CheckColumn(int16_t col) const;
  void CheckLayoutMatches(const CRowGrid& other) const;
  void ResetAll() noexcept;
  void ClearRows() noexcept;

  std::u16string_view TextOf(const Column& column, uint32_t record) const;
  std::u16string_view ViewOf(int32_t row, int16_t col) const;
  bool IsEmpty(const Column& column, uint32_t record) const;
  // Text against text, and record against record, under the collation.
  int CompareTexts(std::u16string_view a, std::u16string_view b) const;
  int CompareRecords(const Column& column, uint32_t a, uint32_t b) const;
  int CompareToProbe(const Column& column, uint32_t record, const Probe& probe) const;
  bool MatchesProbe(const Column& column, uint32_t record, const Probe& probe) const;

  // Add an empty record at the end of the storage and return it.
  uint32_t AddRecord();
  int32_t PlaceRecord(uint32_t record, int32_t position);
  void StoreText(int16_t col, uint32_t record, std::u16string_view text);
  void StoreInteger(int16_t col, uint32_t record, std::optional<int64_t> value);
  // Copying a row: first the texts of `source_record` are shared into this
  // grid (refs gets one cell reference per column; this step may throw and
  // then changes nothing a reader can see), then the fresh `record` gets
  // them and the integers (this step does not throw).
  void ShareTexts(const CRowGrid& source, uint32_t source_record, uint64_t* refs);
  void FillCopy(const CRowGrid& source, uint32_t source_record, uint32_t record,
                const uint64_t* refs) noexcept;
  void CopyRecord(const CRowGrid& source, uint32_t source_record, int32_t position);
  void CellChanged(int16_t col);

  // Sorting. RestoreOrder returns to the remembered order of `col`, if any,
  // breaking its ties by `tie` (-1 for none) and then by the current order.
  // SortAnew sorts from scratch and remembers the result.
  ColumnView SortView(const Column& column) const;
  bool RestoreOrder(int16_t col, int16_t tie);
  void SortAnew(int16_t col, int16_t tie);
  void ForgetOrders() noexcept;

  // The hash index. Texts equal under the collation hash alike.
  uint64_t HashOfText(std::u16string_view text) const;
  uint64_t HashRecord(const Column& column, uint32_t record) const;
  const ValueIndex& EnsureIndex(const Column& column) const;
  void EnsurePositions() const;
  uint32_t RowOf(uint32_t record) const;
  void IndexInsert(const Column& column, uint32_t record) const;
  void IndexRemove(const Column& column, uint32_t record);
  void IndexAdd(const Column& column, uint32_t record);

  std::vector<Column> columns_;
  std::vector<uint32_t> order_;  // row index -> record
  // True while row i is record i (rows only appended, or sorted back into
  // that order); FindRow then needs no positions_.
  bool records_in_order_ = true;
  // record -> row index, valid when positions_valid_; built for FindRow when
  // the records are out of order.
  mutable std::vector<uint32_t> positions_;
  mutable bool positions_valid_ = false;
  TextArena texts_;
  mutable IntegerTexts integer_texts_;
  int16_t sorted_by_ = -1;  // the column the rows are known to be sorted by
  // Per column, the records in the order of the last sort by it, while no
  // row was inserted and no cell of that column was set since; empty
  // otherwise. The top bit of an entry is set when its cell equals the one
  // of the entry before.
  std::vector<std::vector<uint32_t>> remembered_;
  int16_t tie_break_ = -1;  // the pending SetSortKey column
  Collation collation_ = Collation::kExact;
};

}  // namespace orvane
