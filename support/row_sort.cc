#include "support/row_sort.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "support/prefetch.h"

namespace orvane {
namespace {

constexpr uint32_t kNoRecord = std::numeric_limits<uint32_t>::max();
// Set in a record's entry of the merge's `before` table when its cell equals
// the one of the record before it; the rest of the entry is that record.
constexpr uint32_t kSameAsBefore = uint32_t{1} << 31;

// Rows in a group this small are sorted by comparing whole texts.
constexpr std::size_t kSmallGroup = 16;
// Ascending runs at least this long are kept as they are and merged.
constexpr std::size_t kLongRun = 64;
// With more runs than this to merge, sorting everything costs less.
constexpr std::size_t kMaxMergedRuns = 64;

// The key of a text at `depth`: its next units, then how many of them the
// text has, so that keys order as the texts' rest does, a shorter text first.
// Equal keys mean equal texts when the count is below the full width, and
// equal units so far otherwise. Byte keys hold 7 units below 256 and fail on
// a larger one; unit keys hold 3 units of any value. With kFold the units
// are their upper-case forms (which may be 256 or above for a unit below,
// and the other way round), so that keys order as kIgnoreCase does.
constexpr std::size_t kByteKeyUnits = 7;
constexpr std::size_t kUnitKeyUnits = 3;

template <bool kFold>
bool ByteKey(std::u16string_view text, std::size_t depth, uint64_t* key) {
  const std::size_t take = std::min(text.size() - depth, kByteKeyUnits);
  const char16_t* units = text.data() + depth;
  uint64_t packed = 0;
  unsigned all = 0;
  for (std::size_t i = 0; i < take; ++i) {
    const char16_t unit = kFold ? FoldUnit(units[i]) : units[i];
    all |= unit;
    packed |= static_cast<uint64_t>(unit) << (56 - 8 * i);
  }
  *key = packed | take;
  return all < 256;
}

template <bool kFold>
bool SameUnit(char16_t a, char16_t b) {
  return kFold ? FoldUnit(a) == FoldUnit(b) : a == b;
}

template <bool kFold>
uint64_t UnitKey(std::u16string_view text, std::size_t depth) {
  const std::size_t take = std::min(text.size() - depth, kUnitKeyUnits);
  const char16_t* units = text.data() + depth;
  uint64_t packed = 0;
  for (std::size_t i = 0; i < take; ++i) {
    const char16_t unit = kFold ? FoldUnit(units[i]) : units[i];
    packed |= static_cast<uint64_t>(unit) << (48 - 16 * i);
  }
  return packed | take;
}

// Merges two adjacent sorted ranges into `out`, the first range's records
// first among equals. When one range is far shorter, its records are placed
// by binary search, so that a few rows merged into many cost about as many
// comparisons as they have rows times the logarithm, plus the copying.
template <typename Less>
void MergeRuns(const uint32_t* a, std::size_t a_size, const uint32_t* b, std::size_t b_size,
               uint32_t* out, Less less) {
  const uint32_t* const a_end = a + a_size;
  const uint32_t* const b_end = b + b_size;
  if (a_size * 16 < b_size) {
    for (; a != a_end; ++a) {
      const uint32_t* const place =
          std::partition_point(b, b_end, [&](uint32_t y) { return less(y, *a); });
      out = std::copy(b, place, out);
      b = place;
      *out++ = *a;
    }
  } else if (b_size * 16 < a_size) {
    for (; b != b_end; ++b) {
      const uint32_t* const place =
          std::partition_point(a, a_end, [&](uint32_t x) { return !less(*b, x); });
      out = std::copy(a, place, out);
      a = place;
      *out++ = *b;
    }
  } else {
    out = std::merge(a, a_end, b, b_end, out, less);
    return;
  }
  out = std::copy(a, a_end, out);
  std::copy(b, b_end, out);
}

// Stable sorts of runs of records by one column, which also tell which
// records end up equal to the one before them (same[i] for records[i]).
struct Sorter {
  // A record with its sort key and its place before the sort, which makes
  // any sort of these stable.
  struct Keyed {
    uint64_t key;
    uint32_t record;
    uint32_t seq;
  };
  struct KeyLess {
    bool operator()(const Keyed& x, const Keyed& y) const {
      return x.key != y.key ? x.key < y.key : x.seq < y.seq;
    }
  };
  struct Group {
    std::size_t begin;
    std::size_t end;
    std::size_t depth;  // code units all of the group's texts share (under the collation)
  };

  void SortColumn(const ColumnView& column, uint32_t* records, std::size_t n, uint8_t* same) {
    if (n == 0) return;
    if (column.text) {
      SortTexts(column, records, n, same);
    } else {
      SortIntegers(column, records, n, same);
    }
  }

  // By `primary`, ties by `tie` when given; same[] tells equality in primary.
  void SortBoth(const ColumnView& primary, const ColumnView* tie, uint32_t* records, std::size_t n,
                uint8_t* same) {
    SortColumn(primary, records, n, same);
    if (tie == nullptr) return;
    std::vector<uint8_t> tie_same;
    for (std::size_t begin = 0; begin < n;) {
      std::size_t end = begin + 1;
      while (end < n && same[end]) ++end;
      if (end - begin > 1) {
        tie_same.resize(end - begin);
        SortColumn(*tie, records + begin, end - begin, tie_same.data());
      }
      begin = end;
    }
  }

  void SortTexts(const ColumnView& column, uint32_t* records, std::size_t n, uint8_t* same) {
    const bool fold = column.collation == Collation::kIgnoreCase;
    keyed.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      keyed[i] = Keyed{0, records[i], static_cast<uint32_t>(i)};
      same[i] = 0;
    }
    std::vector<Group> groups{Group{0, n, 0}};
    std::vector<Group> small;
    while (!groups.empty()) {
      const Group group = groups.back();
      groups.pop_back();
      if (group.end - group.begin <= kSmallGroup) {
        small.push_back(group);
        continue;
      }
      std::size_t common = 0;
      const bool bytes =
          fold ? MakeKeys<true>(column, group, &common) : MakeKeys<false>(column, group, &common);
      const std::size_t width = bytes ? kByteKeyUnits : kUnitKeyUnits;
      if (common >= kByteKeyUnits) {
        // All the texts go on alike for a while: no key tells them apart
        // before the units where they part.
        groups.push_back(Group{group.begin, group.end, group.depth + common});
        continue;
      }
      const uint64_t count_mask = bytes ? 0xff : 0xffff;
      Keyed* const first = keyed.data() + group.begin;
      Keyed* const last = keyed.data() + group.end;
      // Keys already ascending are in order, as the group is in seq order.
      if (!std::is_sorted(first, last,
                          [](const Keyed& x, const Keyed& y) { return x.key < y.key; })) {
        SortKeys(first, last);
      }
      for (std::size_t begin = group.begin; begin < group.end;) {
        std::size_t end = begin + 1;
        while (end < group.end && keyed[end].key == keyed[begin].key) ++end;
        if (end - begin > 1) {
          if ((keyed[begin].key & count_mask) < width) {
            std::fill(same + begin + 1, same + end, 1);
          } else {
            groups.push_back(Group{begin, end, group.depth + width});
          }
        }
        begin = end;
      }
    }
    SortSmallGroups(column, small, same);
    for (std::size_t i = 0; i < n; ++i) records[i] = keyed[i].record;
  }

  // Sorts by key, stably. Large groups go by the key's bytes, least
  // significant first, skipping the bytes that all keys share: paths under
  // a few folders differ in a few of them.
  static constexpr std::size_t kRadixGroup = 512;
  void SortKeys(Keyed* first, Keyed* last) {
    const std::size_t n = static_cast<std::size_t>(last - first);
    if (n < kRadixGroup) {
      std::sort(first, last, KeyLess());
      return;
    }
    constexpr int kDigits = 8;
    std::array<std::array<uint32_t, 256>, kDigits> counts{};
    for (const Keyed* k = first; k != last; ++k) {
      for (int d = 0; d < kDigits; ++d) ++counts[d][(k->key >> (8 * d)) & 0xff];
    }
    radix_buffer.resize(std::max(radix_buffer.size(), n));
    Keyed* from = first;
    Keyed* to = radix_buffer.data();
    for (int d = 0; d < kDigits; ++d) {
      std::array<uint32_t, 256>& count = counts[d];
      if (count[(first->key >> (8 * d)) & 0xff] == n) continue;
      uint32_t start = 0;
      for (uint32_t& c : count) start += std::exchange(c, start);
      for (const Keyed* k = from; k != from + n; ++k) to[count[(k->key >> (8 * d)) & 0xff]++] = *k;
      std::swap(from, to);
    }
    if (from != first) std::copy(from, from + n, first);
  }

  // Sets the keys of a group's records: byte keys when all of them fit,
  // which it returns, and unit keys otherwise. Sets *common to how many
  // units after the group's depth all its texts share when that is at least
  // a byte key's width (looking no further than kCommonUnits), and to 0
  // otherwise.
  template <bool kFold>
  bool MakeKeys(const ColumnView& column, const Group& group, std::size_t* common) {
    constexpr std::size_t kCommonUnits = 32;
    const std::u16string_view first = column.Text(keyed[group.begin].record);
    const std::size_t most = std::min(first.size() - group.depth, kCommonUnits);
    std::size_t shared = most;
    // Narrows `shared` to what `text` has in common with the first text;
    // once it is below a key's width, the keys will tell.
    const auto narrow = [&](std::u16string_view text) {
      if (shared < kByteKeyUnits) return;
      const std::size_t limit = std::min(shared, text.size() - group.depth);
      std::size_t k = 0;
      while (k < limit && SameUnit<kFold>(text[group.depth + k], first[group.depth + k])) ++k;
      shared = k;
    };
    bool bytes = true;
    for (std::size_t i = group.begin; bytes && i < group.end; ++i) {
      Prefetch(column, i, group.end);
      const std::u16string_view text = column.Text(keyed[i].record);
      bytes = ByteKey<kFold>(text, group.depth, &keyed[i].key);
      narrow(text);
    }
    if (!bytes) {
      shared = most;
      for (std::size_t i = group.begin; i < group.end; ++i) {
        Prefetch(column, i, group.end);
        const std::u16string_view text = column.Text(keyed[i].record);
        keyed[i].key = UnitKey<kFold>(text, group.depth);
        narrow(text);
      }
    }
    *common = shared >= kByteKeyUnits ? shared : 0;
    return bytes;
  }

  // The texts of records in no particular order are mostly cache misses:
  // their cell references are fetched well ahead, their units a little less.
  static constexpr std::size_t kRefsAhead = kSortPrefetchRefs;
  static constexpr std::size_t kTextAhead = kSortPrefetchText;
  void Prefetch(const ColumnView& column, std::size_t i, std::size_t end) const {
    if (i + kRefsAhead < end) PrefetchLine(&column.text_refs[keyed[i + kRefsAhead].record]);
    if (i + kTextAhead < end) PrefetchTextOf(column, i + kTextAhead);
  }
  void PrefetchTextOf(const ColumnView& column, std::size_t i) const {
    const uint64_t ref = column.text_refs[keyed[i].record];
    if (ref != 0) PrefetchLine(column.texts->At(TextRefHandle(ref)));
  }

  // The small groups, in the order of their places, so that the texts of
  // the groups ahead are asked for while one is sorted.
  void SortSmallGroups(const ColumnView& column, std::vector<Group>& small, uint8_t* same) {
    std::sort(small.begin(), small.end(),
              [](const Group& x, const Group& y) { return x.begin < y.begin; });
    std::size_t refs_at = 0;
    std::size_t text_at = 0;
    for (const Group& group : small) {
      const std::size_t end = std::min(keyed.size(), group.end + kTextAhead);
      for (refs_at = std::max(refs_at, group.begin);
           refs_at < std::min(keyed.size(), group.end + kRefsAhead); ++refs_at) {
        PrefetchLine(&column.text_refs[keyed[refs_at].record]);
      }
      for (text_at = std::max(text_at, group.begin); text_at < end; ++text_at) {
        PrefetchTextOf(column, text_at);
      }
      SortSmallGroup(column, group, same);
    }
  }

  // Insertion sort of the texts' rest after the group's common units; the
  // group is in seq order, so moving only past greater texts keeps it stable.
  void SortSmallGroup(const ColumnView& column, const Group& group, uint8_t* same) {
    const auto rest = [&](std::size_t i) {
      return column.Text(keyed[i].record).substr(group.depth);
    };
    for (std::size_t i = group.begin + 1; i < group.end; ++i) {
      const Keyed moving = keyed[i];
      const std::u16string_view text = column.Text(moving.record).substr(group.depth);
      std::size_t j = i;
      for (; j > group.begin && column.CompareTexts(rest(j - 1), text) > 0; --j) {
        keyed[j] = keyed[j - 1];
      }
      keyed[j] = moving;
    }
    for (std::size_t i = group.begin + 1; i < group.end; ++i) {
      same[i] = column.CompareTexts(rest(i - 1), rest(i)) == 0;
    }
  }

  void SortIntegers(const ColumnView& column, uint32_t* records, std::size_t n, uint8_t* same) {
    const int64_t* const values = column.values;
    int64_t low = values[records[0]];
    int64_t high = low;
    for (std::size_t i = 1; i < n; ++i) {
      low = std::min(low, values[records[i]]);
      high = std::max(high, values[records[i]]);
    }
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
    if (span < n) {
      // Few distinct values: counted out, stably.
      std::vector<uint32_t> starts(static_cast<std::size_t>(span) + 2, 0);
      const auto slot = [&](uint32_t record) {
        return static_cast<std::size_t>(static_cast<uint64_t>(values[record]) -
                                        static_cast<uint64_t>(low));
      };
      for (std::size_t i = 0; i < n; ++i) ++starts[slot(records[i]) + 1];
      for (std::size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
      scratch.resize(n);
      for (std::size_t i = 0; i < n; ++i) scratch[starts[slot(records[i])]++] = records[i];
      std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n), records);
    } else {
      keyed.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        const uint64_t key = static_cast<uint64_t>(values[records[i]]) ^ (uint64_t{1} << 63);
        keyed[i] = Keyed{key, records[i], static_cast<uint32_t>(i)};
      }
      SortKeys(keyed.data(), keyed.data() + n);
      for (std::size_t i = 0; i < n; ++i) records[i] = keyed[i].record;
    }
    same[0] = 0;
    for (std::size_t i = 1; i < n; ++i) same[i] = values[records[i - 1]] == values[records[i]];
  }

  std::vector<Keyed> keyed;
  std::vector<Keyed> radix_buffer;
  std::vector<uint32_t> scratch;
};

}  // namespace

void SortRecords(const ColumnView& primary, const ColumnView* tie_column,
                 std::vector<uint32_t>* records, std::vector<uint8_t>* same_out) {
  const std::size_t n = records->size();
  // Worked on as local vectors, which the stores to same[] cannot alias, and
  // handed back at the end.
  std::vector<uint32_t> sorted;
  sorted.swap(*records);
  std::vector<uint8_t> same(n, 0);
  // The ascending runs, and which rows equal the row before.
  std::vector<std::size_t> runs{0};
  const bool text = primary.text;
  for (std::size_t i = 1; i < n; ++i) {
    // Rows in path order need not be records in order: fetch ahead.
    if (text && i + kSortPrefetchRefs < n) {
      PrefetchLine(&primary.text_refs[sorted[i + kSortPrefetchRefs]]);
    }
    if (text && i + kSortPrefetchText < n) {
      const uint64_t ref = primary.text_refs[sorted[i + kSortPrefetchText]];
      if (ref != 0) PrefetchLine(primary.texts->At(TextRefHandle(ref)));
    }
    int result = primary.Compare(sorted[i - 1], sorted[i]);
    same[i] = result == 0;
    if (result == 0 && tie_column != nullptr) {
      result = tie_column->Compare(sorted[i - 1], sorted[i]);
    }
    if (result > 0) runs.push_back(i);
  }
  runs.push_back(n);
  Sorter sorter;
  if (runs.size() > 2) {
    // Long runs stay as they are; each stretch of short runs between them is
    // sorted on its own, and then all are merged. A segment is either.
    std::vector<std::size_t> segments;
    std::vector<bool> unsorted;
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
      const bool short_run = runs[i + 1] - runs[i] < kLongRun;
      if (short_run && !unsorted.empty() && unsorted.back()) continue;
      segments.push_back(runs[i]);
      unsorted.push_back(short_run);
    }
    segments.push_back(n);
    if (segments.size() - 1 > kMaxMergedRuns) {
      segments = {0, n};
      unsorted = {true};
    }
    for (std::size_t s = 0; s < unsorted.size(); ++s) {
      if (!unsorted[s]) continue;
      sorter.SortBoth(primary, tie_column, sorted.data() + segments[s],
                      segments[s + 1] - segments[s], same.data() + segments[s]);
    }
    if (segments.size() > 2) {
      // Neighbours within a segment stay neighbours unless a row of another
      // segment comes between them, so whether they are equal is known:
      // only the seams of the merge are compared again.
      std::vector<uint32_t> before(n, kNoRecord);
      for (std::size_t s = 0; s + 1 < segments.size(); ++s) {
        for (std::size_t i = segments[s] + 1; i < segments[s + 1]; ++i) {
          before[sorted[i]] = sorted[i - 1] | (same[i] ? kSameAsBefore : 0);
        }
      }
      const auto less = [&](uint32_t a, uint32_t b) {
        const int result = primary.Compare(a, b);
        if (result != 0 || tie_column == nullptr) return result < 0;
        return tie_column->Compare(a, b) < 0;
      };
      std::vector<uint32_t> buffer(n);
      while (segments.size() > 2) {
        std::vector<std::size_t> next{0};
        for (std::size_t s = 0; s + 1 < segments.size(); s += 2) {
          const std::size_t begin = segments[s];
          const std::size_t middle = segments[s + 1];
          const std::size_t end = s + 2 < segments.size() ? segments[s + 2] : middle;
          MergeRuns(sorted.data() + begin, middle - begin, sorted.data() + middle, end - middle,
                    buffer.data() + begin, less);
          next.push_back(end);
        }
        sorted.swap(buffer);
        segments.swap(next);
      }
      for (std::size_t i = 1; i < n; ++i) {
        const uint32_t known = before[sorted[i]];
        if (known != kNoRecord && (known & ~kSameAsBefore) == sorted[i - 1]) {
          same[i] = (known & kSameAsBefore) != 0;
        } else {
          same[i] = primary.Compare(sorted[i - 1], sorted[i]) == 0;
        }
      }
    }
  }
  records->swap(sorted);
  same_out->swap(same);
}

}  // namespace orvane
