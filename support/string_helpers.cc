/*
 * Compares UTF-16 texts exactly or ignoring A-Z case, returning -1, 0 or 1, and finds a pattern's
 * first or last index.
 */
#include "support/string_helpers.h"

#include <algorithm>
#include <cstring>

#include "support/ascii.h"

namespace orvane {
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  // Length decides first, so differing sizes never reach the units: sizes 3 and 5 give -1.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Texts compared this way are mostly equal outright (the checksums of a
  // group of doubles): one comparison of the bytes settles those.
  if (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0) return 0;
  return CompareNoCaseN(a, b, a.size());
}

int CompareNoCaseN(std::u16string_view a, std::u16string_view b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const bool a_ended = i >= a.size();
    const bool b_ended = i >= b.size();
    // When a text ends before n units, both ending together gives 0; otherwise the shorter text is
    // less.
    if (a_ended || b_ended) return a_ended == b_ended ? 0 : (a_ended ? -1 : 1);
    const char16_t ca = AsciiLower(a[i]);
    const char16_t cb = AsciiLower(b[i]);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

int CompareExact(std::u16string_view a, std::u16string_view b) {
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int32_t FindText(std::u16string_view text, std::u16string_view pattern, bool from_end) {
  const std::size_t at = from_end ? text.rfind(pattern) : text.find(pattern);
  // An empty pattern is found at 0, or at text.size() when searching from the end.
  return at == std::u16string_view::npos ? -1 : static_cast<int32_t>(at);
}

}  // namespace orvane
