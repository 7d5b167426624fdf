#include "platform/upper_case.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace orvane {
namespace {

constexpr bool IsSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

// Upper-case forms outside the Basic Multilingual Plane have no single code
// unit and are not taken.
void FillSystemUpperCase(std::span<char16_t, kCodeUnits> units) {
  const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
  if (locale == nullptr) return;
  for (uint32_t unit = 0; unit < kCodeUnits; ++unit) {
    if (IsSurrogate(unit)) continue;
    const wint_t upper = towupper_l(static_cast<wint_t>(unit), locale);
    if (upper < kCodeUnits && !IsSurrogate(static_cast<uint32_t>(upper))) {
      units[unit] = static_cast<char16_t>(upper);
    }
  }
  freelocale(locale);
}

}  // namespace orvane
