#include "support/string_helpers.h"

#include <algorithm>

namespace orvane {
namespace {

char16_t FoldCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

}  // namespace

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return CompareNoCaseN(a, b, a.size());
}

int CompareNoCaseN(std::u16string_view a, std::u16string_view b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const bool a_ended = i >= a.size();
    const bool b_ended = i >= b.size();
    if (a_ended || b_ended) return a_ended == b_ended ? 0 : (a_ended ? -1 : 1);
    const char16_t ca = FoldCase(a[i]);
    const char16_t cb = FoldCase(b[i]);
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
  return at == std::u16string_view::npos ? -1 : static_cast<int32_t>(at);
}

std::u16string DecimalText(int64_t value) {
  char16_t digits[24];
  std::size_t n = 0;
  // Work on the unsigned magnitude so that the lowest value has one too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits[n++] = u'-';
  std::reverse(digits, digits + n);
  return std::u16string(digits, n);
}

int64_t ParseDecimal(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = value * 10 + (text[i] - u'0');
  return static_cast<int64_t>(negative ? 0 - value : value);
}

std::u16string Widen(std::string_view ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace orvane
