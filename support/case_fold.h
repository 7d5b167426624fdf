// Letter case in path comparisons.
//
// Where paths compare without regard to letter case (Windows), two texts are
// compared code unit by code unit after each UTF-16 code unit has been
// replaced by its upper-case form, as the file systems there do: "C:\A.txt"
// and "c:\a.txt" name one file. Nothing else is normalised: no composed and
// decomposed forms, no mappings of one unit to several, no surrogate pairs
// taken together. Sorting uses the same order, so that texts equal under it
// sort next to each other. Where paths compare exactly (POSIX), texts compare
// code unit by code unit as unsigned values.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/ascii.h"

namespace orvane {

enum class Collation {
  kExact,       // code unit by code unit, as unsigned 16-bit values
  kIgnoreCase,  // the same, after UpperCaseUnit on every unit
};

// The upper-case form of one UTF-16 code unit, as kIgnoreCase uses it. The
// forms come from a table of all 65,536 units, made once on first use (from
// any thread) from the system's upper-casing (platform/upper_case.h): on
// Windows the invariant locale's; on other systems the C.UTF-8 locale's, or,
// when that locale is missing, only ASCII a-z. Every system maps ASCII a-z to
// A-Z and other ASCII units to themselves; surrogates and units without a
// single-unit upper-case form in the Basic Multilingual Plane map to
// themselves.
char16_t UpperCaseUnit(char16_t unit);

// UpperCaseUnit with ASCII answered without the table. Inline, for the
// hashing and the sort keys of the row grid, which fold every unit they read.
inline char16_t FoldUnit(char16_t unit) {
  return unit < 0x80 ? AsciiUpper(unit) : UpperCaseUnit(unit);
}

// Compares code unit by code unit as unsigned values, a prefix first (the
// kExact order), four units at a time while they are equal: texts that get
// compared often share long prefixes. Inline, so that sorts can inline it.
inline int CompareUnitsExact(std::u16string_view a, std::u16string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  std::size_t i = 0;
  for (; i + 4 <= common; i += 4) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a.data() + i, sizeof x);
    std::memcpy(&y, b.data() + i, sizeof y);
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little) {
      i += static_cast<std::size_t>(std::countr_zero(x ^ y)) / 16;
    } else {
      while (a[i] == b[i]) ++i;
    }
    return a[i] < b[i] ? -1 : 1;
  }
  for (; i < common; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return (a.size() > b.size()) - (a.size() < b.size());
}

// Orders `a` against `b`: negative, 0 or positive as `a` sorts before, with
// or after `b`. Code units compare as unsigned values, each after
// UpperCaseUnit for kIgnoreCase; a proper prefix sorts before the longer
// text. Texts of ASCII cost no table lookups.
int CompareText(std::u16string_view a, std::u16string_view b, Collation collation);

// True when CompareText would return 0.
bool EqualText(std::u16string_view a, std::u16string_view b, Collation collation);

// True when `text` begins with `prefix` under `collation` (an empty prefix
// begins every text).
bool StartsWithText(std::u16string_view text, std::u16string_view prefix, Collation collation);

}  // namespace orvane
