#include "platform/upper_case.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>

namespace orvane {
namespace {

constexpr bool IsSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

// One unit at a time, so that a unit is never taken together with its
// neighbours. A unit the call rejects, or whose upper-case form is not one
// unit, keeps its value.
void FillSystemUpperCase(std::span<char16_t, kCodeUnits> units) {
  for (uint32_t unit = 0; unit < kCodeUnits; ++unit) {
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

}  // namespace orvane
