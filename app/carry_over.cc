// Scope marking and carry-over: which rows of the earlier log this run
// judges, and the unchanged carrying of all the others into the new log.
#include <algorithm>
#include <cstdint>
#include <new>

#include "app/argument_scope.h"
#include "app/catch_all.h"
#include "app/orvane.h"
#include "app/path_text.h"
#include "support/prefetch.h"

namespace orvane {

void COrvane::SetInputFileStatusses(std::u16string_view path) {
  try {
    const ArgumentScope scope(path, subdirs_, platform_);
    if (scope.prefix().empty() || input_grid_.RowCount() == 0) return;
    // Rows are found whatever order the log's lines were in: the grid is put
    // in path order (at no cost when it is already), the candidates narrowed
    // to the rows that begin with the scope's prefix, and each one tested.
    input_grid_.SortRows(path_column_, SortOrder::kAscending);
    int32_t first = 0;
    int32_t last = -1;
    if (!input_grid_.FindPrefixRange(&first, &last, static_cast<int32_t>(scope.prefix().size()), 1,
                                     path_column_, scope.prefix())) {
      return;
    }
    for (int32_t row = first; row <= last; ++row) {
      const std::u16string_view row_path = input_grid_.CellView(row, path_column_);
      if (!scope.Contains(row_path)) continue;
      // What the run leaves out is not judged: its row stays unmarked and
      // is carried over, as for a folder that could not be listed.
      if (exclusions_.ExcludesRow(row_path, scope.search_base())) {
        kept_rows_ = true;
        continue;
      }
      input_grid_.SetCellInt(row, status_column_, FS_CHECKED);
    }
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    NoteFailure(u"marking the old log's rows");
  }
}

// A file this run could not read is not judged: its old row stays unmarked,
// so it is carried over and never reported as deleted.
void COrvane::KeepInputRowsOf(std::u16string_view path) {
  kept_rows_ = true;
  for (int32_t row = input_grid_.FindRow(0, path_column_, path); row >= 0;
       row = input_grid_.FindRow(row + 1, path_column_, path)) {
    input_grid_.SetCellInt(row, status_column_, FS_UNCHECKED);
  }
}

// Likewise for every old row below a directory that could not be listed.
void COrvane::KeepInputRowsBelow(std::u16string_view directory) {
  const std::u16string prefix = DirectoryPrefix(directory);
  if (input_grid_.RowCount() == 0) return;
  input_grid_.SortRows(path_column_, SortOrder::kAscending);
  int32_t first = 0;
  int32_t last = -1;
  if (!input_grid_.FindPrefixRange(&first, &last, static_cast<int32_t>(prefix.size()), 1,
                                   path_column_, prefix)) {
    return;
  }
  kept_rows_ = true;
  for (int32_t row = first; row <= last; ++row) {
    input_grid_.SetCellInt(row, status_column_, FS_UNCHECKED);
  }
}

int32_t COrvane::CopyFromInputToOuput() {
  int32_t copied = 0;
  // In path order, a path that the old log holds twice comes in adjacent
  // rows; the sort is free for a log this program wrote.
  try {
    input_grid_.SortRows(path_column_, SortOrder::kAscending);
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    NoteFailure(u"carrying over the old log's rows");
  }
  const int32_t rows = input_grid_.RowCount();
  // Most of the old log is usually carried: room for all of it at once
  // spares growing the output step by step.
  try {
    output_grid_.ReserveRows(static_cast<int32_t>(
        std::min<int64_t>(int64_t{output_grid_.RowCount()} + rows, INT32_MAX)));
  } catch (const std::bad_alloc&) {
    // Then the output grows as it goes.
  }
  std::u16string_view previous;
  bool have_previous = false;
  for (int32_t row = 0; row < rows; ++row) {
    try {
      input_grid_.PrefetchCells(row + kPrefetchCellRows);
      if (row + kPrefetchRows < rows) {
        PrefetchText(input_grid_.CellView(row + kPrefetchRows, path_column_));
      }
      if (input_grid_.CellInt64(row, status_column_) != FS_UNCHECKED) continue;
      const std::u16string_view path = input_grid_.CellView(row, path_column_);
      // A path never gains a second line. An unmarked row lies outside every
      // argument's scope, so this run cannot have hashed it, unless its row
      // was kept because its folder could not be listed while the file was
      // reached through another argument: only then is the output searched.
      // Rows that differ only in letter case are one path where paths ignore
      // it; sorted, they are adjacent too.
      if (have_previous && EqualText(path, previous, kPathCollation)) continue;
      if (kept_rows_ && output_grid_.FindRow(0, path_column_, path) >= 0) continue;
      input_grid_.CopyRowTo(row, output_grid_, -1);
      previous = input_grid_.CellView(row, path_column_);
      have_previous = true;
      ++copied;
    } catch (...) {
      ORVANE_REPORT_EXCEPTION();
      NoteFailure(u"carrying over the old log's rows");
      break;
    }
  }
  return copied;
}

}  // namespace orvane
