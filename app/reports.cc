// Comparisons of this run with the earlier log, and the reports that print
// them: deleted, new, double and changed files.
#include <algorithm>
#include <numeric>
#include <utility>
#include <vector>

#include "app/catch_all.h"
#include "app/orvane.h"
#include "support/ascii.h"
#include "support/decimal_text.h"
#include "support/digester.h"
#include "support/prefetch.h"
#include "support/string_helpers.h"

namespace orvane {
namespace {

// Looks paths up in a grid sorted by path. The comparisons walk both grids
// in path order, so each search starts where the last one ended and gallops
// forward: a whole report costs linear time instead of a binary search per
// row. A key smaller than the last one starts from the top again.
class SortedPathFinder {
 public:
  SortedPathFinder(const CRowGrid& grid, int16_t column) : grid_(grid), column_(column) {}

  // The lowest row whose path equals `key`, or -1.
  int32_t Find(std::u16string_view key) {
    const int32_t rows = grid_.RowCount();
    if (Less(key, last_key_)) start_ = 0;
    last_key_ = key;
    // Gallop to a row at or past the key, then search between.
    int32_t low = start_;
    int32_t step = 1;
    int32_t high = low;
    while (high < rows && Less(Cell(high), key)) {
      low = high + 1;
      high = low + step;
      step *= 2;
    }
    if (high > rows) high = rows;
    while (low < high) {
      const int32_t middle = low + (high - low) / 2;
      if (Less(Cell(middle), key)) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    start_ = low;
    return low < rows && EqualText(Cell(low), key, kPathCollation) ? low : -1;
  }

 private:
  std::u16string_view Cell(int32_t row) const { return grid_.CellView(row, column_); }
  // The grids' order of paths.
  static bool Less(std::u16string_view a, std::u16string_view b) {
    return CompareText(a, b, kPathCollation) < 0;
  }

  const CRowGrid& grid_;
  int16_t column_;
  int32_t start_ = 0;
  std::u16string_view last_key_;
};

// Sorts (key, row) pairs by key, then row: a counting pass over the top 16
// bits of the keys deals them into 65,536 buckets, and each bucket, a
// handful of pairs for keys that are spread well, is sorted on its own.
// Linear in the pairs where a comparison sort of a million of them is not.
void SortByKey(std::vector<std::pair<uint64_t, int32_t>>* pairs) {
  constexpr int kBucketBits = 16;
  const auto bucket = [](uint64_t key) {
    return static_cast<std::size_t>(key >> (64 - kBucketBits));
  };
  std::vector<uint32_t> starts((std::size_t{1} << kBucketBits) + 1, 0);
  for (const auto& pair : *pairs) ++starts[bucket(pair.first) + 1];
  for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  std::vector<std::pair<uint64_t, int32_t>> dealt(pairs->size());
  std::vector<uint32_t> next(starts.begin(), starts.end() - 1);
  for (const auto& pair : *pairs) dealt[next[bucket(pair.first)]++] = pair;
  for (std::size_t b = 0; b + 1 < starts.size(); ++b) {
    std::sort(dealt.begin() + starts[b], dealt.begin() + starts[b + 1]);
  }
  *pairs = std::move(dealt);
}

// The first 16 digits of a checksum (64 bits of a digest) read as a number,
// when the checksum is as long as a digest's and those digits are
// hexadecimal, in either case; false otherwise. Between checksums of that
// length, a smaller number means a smaller checksum ignoring case (digits
// come before letters in both cases), so the numbers order the checksums
// by their first digits.
bool LeadingDigitsValue(std::u16string_view checksum, uint64_t* value) {
  constexpr std::size_t kDigits = 16;
  if (checksum.size() != kDigestHexLength) return false;
  uint64_t number = 0;
  for (std::size_t i = 0; i < kDigits; ++i) {
    const char16_t unit = AsciiLower(checksum[i]);
    uint64_t digit = 0;
    if (IsAsciiDigit(unit)) {
      digit = unit - u'0';
    } else if (unit >= u'a' && unit <= u'f') {
      digit = unit - u'a' + 10;
    } else {
      return false;
    }
    number = (number << 4) | digit;
  }
  *value = number;
  return true;
}

}  // namespace

// Files hashed in this run whose checksum differs from the earlier log's.
// Only the checksum decides, compared exactly: one that differs only in
// letter case counts as changed. Carried rows are never changed.
int32_t COrvane::Compare_GetChangedFiles(CRowGrid& result) {
  try {
    output_grid_.CopyLayoutTo(result, false);
    input_grid_.SortRows(path_column_, SortOrder::kAscending);
    output_grid_.SortRows(path_column_, SortOrder::kAscending);
    SortedPathFinder old_rows(input_grid_, path_column_);
    for (int32_t row = 0; row < output_grid_.RowCount(); ++row) {
      if (output_grid_.CellInt64(row, status_column_) != FS_CHECKED) continue;
      const int32_t first = old_rows.Find(output_grid_.CellView(row, path_column_));
      if (first < 0) continue;
      if (CompareExact(output_grid_.CellView(row, checksum_column_),
                       input_grid_.CellView(first, checksum_column_)) != 0) {
        output_grid_.CopyRowTo(row, result, -1);
      }
    }
    return result.RowCount();
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    return -1;
  }
}

// Rows of the earlier log that lie under this run's arguments and were not
// hashed in this run. Rows this run could not look at were never marked.
int32_t COrvane::Compare_GetDeletedFiles(CRowGrid& result) {
  try {
    output_grid_.CopyLayoutTo(result, false);
    input_grid_.SortRows(status_column_, SortOrder::kAscending);
    output_grid_.SortRows(path_column_, SortOrder::kAscending);
    int32_t first = 0;
    int32_t last = -1;
    if (!input_grid_.FindRange(&first, &last, 1, status_column_, u"1")) return 0;
    SortedPathFinder new_rows(output_grid_, path_column_);
    for (int32_t row = first; row <= last; ++row) {
      if (input_grid_.CellInt64(row, status_column_) != FS_CHECKED) continue;
      if (new_rows.Find(input_grid_.CellView(row, path_column_)) < 0) {
        input_grid_.CopyRowTo(row, result, -1);
      }
    }
    return result.RowCount();
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    return -1;
  }
}

// Rows of the new log whose path the earlier log does not hold.
int32_t COrvane::Compare_GetNewFiles(CRowGrid& result) {
  try {
    output_grid_.CopyLayoutTo(result, false);
    input_grid_.SortRows(path_column_, SortOrder::kAscending);
    SortedPathFinder old_rows(input_grid_, path_column_);
    for (int32_t row = 0; row < output_grid_.RowCount(); ++row) {
      // A carried row came from the earlier log, so its path is there: only
      // the rows hashed in this run need looking up.
      if (output_grid_.CellInt64(row, status_column_) != FS_CHECKED) continue;
      if (old_rows.Find(output_grid_.CellView(row, path_column_)) < 0) {
        output_grid_.CopyRowTo(row, result, -1);
      }
    }
    return result.RowCount();
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    return -1;
  }
}

// Keeps of `rows`, sorted by checksum ignoring case from `first` on, the
// runs of two or more rows whose checksums are equal ignoring case; the end
// of each run kept goes to `group_ends` when given.
void COrvane::KeepGroups(std::vector<int32_t>* rows, std::size_t first,
                         std::vector<std::size_t>* group_ends) {
  const auto checksum = [&](std::size_t i) {
    return output_grid_.CellView((*rows)[i], checksum_column_);
  };
  std::size_t kept = first;
  for (std::size_t start = first; start < rows->size();) {
    std::size_t end = start + 1;
    while (end < rows->size() && CompareNoCase(checksum(end), checksum(start)) == 0) ++end;
    if (end - start >= 2) {
      kept = std::copy(rows->begin() + static_cast<std::ptrdiff_t>(start),
                       rows->begin() + static_cast<std::ptrdiff_t>(end),
                       rows->begin() + static_cast<std::ptrdiff_t>(kept)) -
             rows->begin();
      if (group_ends) group_ends->push_back(kept);
    }
    start = end;
  }
  rows->resize(kept);
}

// Fills `rows` with the groups of rows of the new log that share a checksum,
// ignoring letter case: groups in order of checksum ignoring case, each in
// path order.
//
// The rows are taken in path order and sorted by the number their first
// digits make, rows of one number in path order: the rows of one checksum
// then come out in path order without a path ever being compared, and only
// the rare numbers that stand for several checksums need a comparison of
// whole checksums. Linear in the rows, however many files share a content.
// With `group_ends`, the end of each group in `rows` is given there too.
void COrvane::RowsWithRepeatedChecksum(std::vector<int32_t>* rows,
                                       std::vector<std::size_t>* group_ends) {
  rows->clear();
  if (group_ends) group_ends->clear();
  output_grid_.SortRows(path_column_, SortOrder::kAscending);
  const int32_t count = output_grid_.RowCount();
  const auto checksum = [&](int32_t row) { return output_grid_.CellView(row, checksum_column_); };
  std::vector<std::pair<uint64_t, int32_t>> keys;
  keys.reserve(static_cast<std::size_t>(count));
  bool digests = true;
  for (int32_t row = 0; row < count; ++row) {
    output_grid_.PrefetchCells(row + kPrefetchCellRows);
    if (row + kPrefetchRows < count) PrefetchText(checksum(row + kPrefetchRows));
    uint64_t value = 0;
    digests = digests && LeadingDigitsValue(checksum(row), &value);
    keys.emplace_back(value, row);
  }
  // A checksum that is not a digest's digits (no log this program reads
  // holds one) has no such number: then all rows share one, and are ordered
  // by their whole checksums below.
  if (!digests) {
    for (auto& key : keys) key.first = 0;
  }
  SortByKey(&keys);
  const auto by_checksum = [&](int32_t a, int32_t b) {
    return CompareNoCase(checksum(a), checksum(b)) < 0;
  };
  // The checksums of a run are compared whole, in an order unrelated to
  // where their text lies: asked for some rows ahead.
  const auto ahead = [&](std::size_t i) {
    if (i + kPrefetchCellRows < keys.size()) {
      output_grid_.PrefetchCells(keys[i + kPrefetchCellRows].second);
    }
    if (i + kPrefetchRows < keys.size()) PrefetchText(checksum(keys[i + kPrefetchRows].second));
  };
  for (std::size_t start = 0; start < keys.size();) {
    std::size_t end = start + 1;
    while (end < keys.size() && keys[end].first == keys[start].first) ++end;
    if (end - start >= 2) {
      const std::size_t first = rows->size();
      bool alike = true;
      for (std::size_t i = start; i < end; ++i) {
        ahead(i);
        rows->push_back(keys[i].second);
        alike = alike && CompareNoCase(checksum(keys[i].second), checksum(keys[start].second)) == 0;
      }
      if (!alike) {
        std::stable_sort(rows->begin() + static_cast<std::ptrdiff_t>(first), rows->end(),
                         by_checksum);
        KeepGroups(rows, first, group_ends);
      } else if (group_ends) {
        group_ends->push_back(rows->size());
      }
    }
    start = end;
  }
}

// Groups of two or more rows of the new log (carried rows included) with the
// same checksum, ignoring letter case; within a group in path order. Groups
// come in checksum order, ignoring case. Only checksums that occur more
// than once can form a group: those rows are found by their leading digits
// and only they are ordered, which spares sorting a whole log of a million
// rows to find a handful of doubles.
int32_t COrvane::Compare_GetDoubleFiles(CRowGrid& result) {
  try {
    output_grid_.CopyLayoutTo(result, false);
    std::vector<int32_t> order;
    RowsWithRepeatedChecksum(&order);
    for (const int32_t row : order) output_grid_.CopyRowTo(row, result, -1);
    return result.RowCount();
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    return -1;
  }
}

int32_t COrvane::PrintPathReport(std::u16string_view title,
                                 int32_t (COrvane::*compare)(CRowGrid&)) {
  try {
    CRowGrid result;
    result.SetCollation(kPathCollation);
    (this->*compare)(result);
    console_.Text(u"\n\n----- " + std::u16string(title) + u": " + DecimalText(result.RowCount()) +
                  u" -----\n");
    for (int32_t row = 0; row < result.RowCount(); ++row) {
      console_.Path(result.CellView(row, path_column_));
      console_.Text(u"\n");
    }
    return result.RowCount();
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    return -1;
  }
}

int32_t COrvane::ShowChangedFiles() {
  return PrintPathReport(u"Changed Files", &COrvane::Compare_GetChangedFiles);
}

int32_t COrvane::ShowDeletedFiles() {
  return PrintPathReport(u"Deleted Files", &COrvane::Compare_GetDeletedFiles);
}

int32_t COrvane::ShowNewFiles() {
  return PrintPathReport(u"New Files", &COrvane::Compare_GetNewFiles);
}

// Prints the groups apart: an empty line ends every group, and another one
// comes before the first file of every group after the first. The rows are
// printed where they are, in the order RowsWithRepeatedChecksum gives, and
// where its groups end: no copy of a million rows is made to print them,
// and no checksum is compared again.
int32_t COrvane::ShowDoubleFiles() {
  try {
    std::vector<int32_t> order;
    std::vector<std::size_t> group_ends;
    RowsWithRepeatedChecksum(&order, &group_ends);
    const auto rows = static_cast<int32_t>(order.size());
    console_.Text(u"\n\n----- Double Files: " + DecimalText(rows) + u" -----\n");
    constexpr auto kCellsAhead = static_cast<std::size_t>(kPrefetchCellRows);
    constexpr auto kTextAhead = static_cast<std::size_t>(kPrefetchRows);
    std::size_t i = 0;
    for (const std::size_t end : group_ends) {
      if (i > 0) console_.Text(u"\n");
      for (; i < end; ++i) {
        // The rows come in an order unrelated to where their text lies:
        // asked for some rows ahead.
        if (i + kCellsAhead < order.size()) output_grid_.PrefetchCells(order[i + kCellsAhead]);
        if (i + kTextAhead < order.size()) {
          PrefetchText(output_grid_.CellView(order[i + kTextAhead], path_column_));
        }
        console_.Path(output_grid_.CellView(order[i], path_column_));
        console_.Text(u"\n");
      }
      console_.Text(u"\n");
    }
    return rows;
  } catch (...) {
    ORVANE_REPORT_EXCEPTION();
    return -1;
  }
}

}  // namespace orvane
