#include "support/case_fold.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/upper_case.h"

namespace orvane {
namespace {

constexpr char16_t AsciiUpper(char16_t unit) {
  return static_cast<unsigned>(unit) - u'a' < 26u ? static_cast<char16_t>(unit - 0x20) : unit;
}

// Every unit's upper-case form. ASCII is set last so that it holds whatever
// the system says: CompareText folds ASCII without the table and must agree
// with it.
struct UpperCaseTable {
  UpperCaseTable() {
    for (uint32_t unit = 0; unit < kCodeUnits; ++unit) units[unit] = static_cast<char16_t>(unit);
    FillSystemUpperCase(units);
    for (char16_t unit = 0; unit < 0x80; ++unit) units[unit] = AsciiUpper(unit);
  }
  char16_t units[kCodeUnits];
};

const char16_t* Table() {
  static const UpperCaseTable table;
  return table.units;
}

// As CompareUnitsExact, skipping equal units four at a time; only units that
// differ are folded, ASCII ones without the table.
int CompareFolded(std::u16string_view a, std::u16string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  const char16_t* table = nullptr;
  std::size_t i = 0;
  while (i < common) {
    if (i + 4 <= common) {
      uint64_t x;
      uint64_t y;
      std::memcpy(&x, a.data() + i, sizeof x);
      std::memcpy(&y, b.data() + i, sizeof y);
      if (x == y) {
        i += 4;
        continue;
      }
      if constexpr (std::endian::native == std::endian::little) {
        i += static_cast<std::size_t>(std::countr_zero(x ^ y)) / 16;
      } else {
        while (a[i] == b[i]) ++i;
      }
    } else if (a[i] == b[i]) {
      ++i;
      continue;
    }
    char16_t x = a[i];
    char16_t y = b[i];
    if ((x | y) < 0x80) {
      x = AsciiUpper(x);
      y = AsciiUpper(y);
    } else {
      if (table == nullptr) table = Table();
      x = table[x];
      y = table[y];
    }
    if (x != y) return x < y ? -1 : 1;
    ++i;
  }
  return (a.size() > b.size()) - (a.size() < b.size());
}

}  // namespace

char16_t UpperCaseUnit(char16_t unit) { return Table()[unit]; }

int CompareText(std::u16string_view a, std::u16string_view b, Collation collation) {
  return collation == Collation::kExact ? CompareUnitsExact(a, b) : CompareFolded(a, b);
}

bool EqualText(std::u16string_view a, std::u16string_view b, Collation collation) {
  if (a.size() != b.size()) return false;
  return collation == Collation::kExact ? a == b : CompareFolded(a, b) == 0;
}

bool StartsWithText(std::u16string_view text, std::u16string_view prefix, Collation collation) {
  return prefix.size() <= text.size() &&
         EqualText(text.substr(0, prefix.size()), prefix, collation);
}

}  // namespace orvane
