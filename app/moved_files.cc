// The report of files that moved: a file of the deleted report and one of
// the new report with the same length and checksum are one file under a new
// name, such as a renamed file or a folder moved as a whole.
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/catch_all.h"
#include "app/orvane.h"
#include "support/ascii.h"
#include "support/decimal_text.h"

namespace orvane {
namespace {

// One side of the pairing: the rows of a report that may have moved, with
// what makes two of them one file's content.
struct Candidate {
  std::u16string checksum;  // in lower case: letter case is ignored
  int64_t length = 0;
  int32_t row = 0;
};

std::vector<Candidate> Candidates(const CRowGrid& report, int16_t checksum_column,
                                  int16_t length_column, int16_t path_column) {
  std::vector<Candidate> candidates;
  for (int32_t row = 0; row < report.RowCount(); ++row) {
    const int64_t length = report.CellInt64(row, length_column);
    // Any two empty files look alike: none of them counts as moved.
    if (length == 0) continue;
    std::u16string checksum(report.CellView(row, checksum_column));
    for (char16_t& unit : checksum) unit = AsciiLower(unit);
    candidates.push_back(Candidate{std::move(checksum), length, row});
  }
  // By content, then by path: files of one content pair in path order.
  std::sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
    if (const int c = a.checksum.compare(b.checksum); c != 0) return c < 0;
    if (a.length != b.length) return a.length < b.length;
    return CompareText(report.CellView(a.row, path_column), report.CellView(b.row, path_column),
                       kPathCollation) < 0;
  });
  return candidates;
}

}  // namespace

int32_t COrvane::Compare_GetMovedFiles(CRowGrid& old_rows, CRowGrid& new_rows) {
  try {
    CRowGrid deleted;
    CRowGrid added;
    deleted.SetCollation(kPathCollation);
    added.SetCollation(kPathCollation);
    output_grid_.CopyLayoutTo(old_rows, false);
    output_grid_.CopyLayoutTo(new_rows, false);
    if (Compare_GetDeletedFiles(deleted) < 0 || Compare_GetNewFiles(added) < 0) return -1;
    const std::vector<Candidate> gone =
        Candidates(deleted, checksum_column_, length_column_, path_column_);
    const std::vector<Candidate> came =
        Candidates(added, checksum_column_, length_column_, path_column_);
    // Both lists in content order: walked side by side, the files of one
    // content pair up first with first, second with second.
    std::vector<std::pair<int32_t, int32_t>> pairs;  // (deleted row, new row)
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < gone.size() && j < came.size()) {
      const int c = gone[i].checksum.compare(came[j].checksum);
      if (c < 0 || (c == 0 && gone[i].length < came[j].length)) {
        ++i;
      } else if (c > 0 || gone[i].length > came[j].length) {
        ++j;
      } else {
        pairs.emplace_back(gone[i++].row, came[j++].row);
      }
    }
    std::sort(pairs.begin(), pairs.end(), [&](const auto& a, const auto& b) {
      return CompareText(added.CellView(a.second, path_column_),
                         added.CellView(b.second, path_column_), kPathCollation) < 0;
    });
    for (const auto& [from, to] : pairs) {
      deleted.CopyRowTo(from, old_rows, -1);
      added.CopyRowTo(to, new_rows, -1);
    }
    return old_rows.RowCount();
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    return -1;
  }
}

int32_t COrvane::ShowMovedFiles() {
  try {
    CRowGrid old_rows;
    CRowGrid new_rows;
    const int32_t moves = std::max(Compare_GetMovedFiles(old_rows, new_rows), 0);
    console_.Text(u"\n\n----- Moved Files: " + DecimalText(moves) + u" -----\n");
    for (int32_t row = 0; row < moves; ++row) {
      console_.Path(old_rows.CellView(row, path_column_));
      console_.Text(u"\n");
      console_.Path(new_rows.CellView(row, path_column_));
      console_.Text(u"\n\n");
    }
    return moves;
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    return -1;
  }
}

}  // namespace orvane
