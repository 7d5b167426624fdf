#include "support/case_fold.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <locale.h>
#include <wctype.h>
#endif

namespace orvane {
namespace {

constexpr std::size_t kUnits = 0x10000;

constexpr bool IsSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

constexpr char16_t AsciiUpper(char16_t unit) {
  return static_cast<unsigned>(unit) - u'a' < 26u ? static_cast<char16_t>(unit - 0x20) : unit;
}

#ifdef _WIN32

// The system's invariant upper-casing, one unit at a time, so that a unit is
// never taken together with its neighbours. A unit the call rejects, or whose
// upper-case form is not one unit, keeps its value.
void FillFromSystem(char16_t* units) {
  for (uint32_t unit = 0; unit < kUnits; ++unit) {
    if (IsSurrogate(unit)) continue;
    const wchar_t source = static_cast<wchar_t>(unit);
    wchar_t upper[2] = {};
    const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &source, 1, upper, 2,
                                      nullptr, nullptr, 0);
    if (written == 1 && !IsSurrogate(static_cast<uint32_t>(upper[0]))) {
      units[unit] = static_cast<char16_t>(upper[0]);
    }
  }
}

#else

// The C.UTF-8 locale's upper-casing, which leaves the table as it is when
// the system lacks that locale. Upper-case forms outside the Basic
// Multilingual Plane have no single code unit and are not taken.
void FillFromSystem(char16_t* units) {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return;
  for (uint32_t unit = 0; unit < kUnits; ++unit) {
    if (IsSurrogate(unit)) continue;
    const wint_t upper = towupper_l(static_cast<wint_t>(unit), locale);
    if (upper < kUnits && !IsSurrogate(static_cast<uint32_t>(upper))) {
      units[unit] = static_cast<char16_t>(upper);
    }
  }
  freelocale(locale);
}

#endif

// Every unit's upper-case form. ASCII is set last so that it holds whatever
// the system says: CompareText folds ASCII without the table and must agree
// with it.
struct UpperCaseTable {
  UpperCaseTable() {
    for (uint32_t unit = 0; unit < kUnits; ++unit) units[unit] = static_cast<char16_t>(unit);
    FillFromSystem(units);
    for (char16_t unit = 0; unit < 0x80; ++unit) units[unit] = AsciiUpper(unit);
  }
  char16_t units[kUnits];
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
