// The system's upper-casing of single UTF-16 code units, from which the
// letter-case collation (support/case_fold.h) makes its table. It depends on
// nothing else of the program, so that the support library can be built on
// it while the rest of the operating-system layer is built on the support
// library.
#pragma once

#include <cstddef>
#include <span>

namespace orvane {

inline constexpr std::size_t kCodeUnits = 0x10000;

// Sets `units[u]` to the system's upper-case form of the code unit u, taken
// alone, for every unit that has one: a single unit that is not a surrogate.
// Surrogates and the units without such a form are left as they are, as is
// the whole table where the system offers no upper-casing (on POSIX, when the
// C.UTF-8 locale is missing). On Windows the forms are the invariant
// locale's, elsewhere the C.UTF-8 locale's.
void FillSystemUpperCase(std::span<char16_t, kCodeUnits> units);

}  // namespace orvane
