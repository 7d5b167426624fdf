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

#include <string_view>

namespace orvane {

enum class Collation {
  kExact,       // code unit by code unit, as unsigned 16-bit values
  kIgnoreCase,  // the same, after UpperCaseUnit on every unit
};

// The upper-case form of one UTF-16 code unit, as kIgnoreCase uses it. The
// forms come from a table of all 65,536 units, made once on first use (from
// any thread). On Windows the system's invariant upper-casing fills it; on
// other systems the C.UTF-8 locale's, or, when that locale is missing, only
// ASCII a-z. Every system maps ASCII a-z to A-Z and other ASCII units to
// themselves; surrogates and units without a single-unit upper-case form in
// the Basic Multilingual Plane map to themselves.
char16_t UpperCaseUnit(char16_t unit);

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
