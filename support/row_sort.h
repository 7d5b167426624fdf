// The sorts behind CRowGrid::SortRows: records (a grid's rows, by the number
// under which their cells are stored) ordered stably by one column.
//
// How a sort goes, from the cheapest case up (the grid itself first returns
// to an order it remembers, when it can):
//  - one pass over the records finds the ascending runs; records found to be
//    in order already cost only that pass;
//  - long ascending runs are kept and merged with the rest, which is sorted
//    on its own, so that a few records in front of many sorted ones cost
//    little more than those few (a merge places the records of a far
//    shorter run by binary search);
//  - the rest is sorted by the leading code units of the texts (in their
//    upper-case forms for kIgnoreCase), a few at a time, packed into 64-bit
//    keys: 7 units below 256 a key, or 3 units of any value. Large groups of
//    keys are radix-sorted by the bytes in which they differ, least
//    significant first; groups whose texts go on alike skip the units they
//    share; groups of equal keys are sorted further by their next units;
//    small groups by insertion, comparing whole texts. Each text is read
//    about once for every few units that decide its place;
//  - integers are counted out when they span a small range, and sorted by
//    radix otherwise.
// At worst O(n log n) comparisons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "support/case_fold.h"
#include "support/text_arena.h"

namespace orvane {

// One column of a grid as the sorts read it: per record, a text in `texts`
// (text_refs[record], a text reference) or an integer (values[record]).
// Texts compare under `collation`, integers numerically.
struct ColumnView {
  bool text = true;
  const uint64_t* text_refs = nullptr;  // text columns
  const TextArena* texts = nullptr;     // text columns
  const int64_t* values = nullptr;      // integer columns
  Collation collation = Collation::kExact;

  std::u16string_view Text(uint32_t record) const { return TextOfRef(*texts, text_refs[record]); }

  int CompareTexts(std::u16string_view a, std::u16string_view b) const {
    if (collation == Collation::kExact) return CompareUnitsExact(a, b);
    return CompareText(a, b, Collation::kIgnoreCase);
  }

  // Record against record: negative, 0 or positive.
  int Compare(uint32_t a, uint32_t b) const {
    if (!text) {
      const int64_t x = values[a];
      const int64_t y = values[b];
      return (x > y) - (x < y);
    }
    return CompareTexts(Text(a), Text(b));
  }
};

// Sorts `records` stably by `primary`, records equal in it by `tie` when
// that is not null (and equal in both they keep their order). Sets `same`
// to one entry per record: 1 where a record's cell in `primary` equals the
// one of the record before it, 0 otherwise.
void SortRecords(const ColumnView& primary, const ColumnView* tie, std::vector<uint32_t>* records,
                 std::vector<uint8_t>* same);

}  // namespace orvane
