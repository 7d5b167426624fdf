/*
 * Converts between 64-bit signed integers and their UTF-16 decimal text. Formatting goes through
 * std::to_chars into a small char buffer, and both parsers check for overflow before adding each
 * digit.
 */
#include "support/decimal_text.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "support/ascii.h"

namespace orvane {

std::u16string DecimalText(int64_t value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  return std::u16string(digits, end.ptr);
}

bool IsDecimalTextOf(std::u16string_view text, int64_t value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  const std::size_t size = static_cast<std::size_t>(end.ptr - digits);
  return text.size() == size && std::equal(text.begin(), text.end(), digits);
}

std::optional<int64_t> ParseInteger(std::u16string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == u'+' || text[0] == u'-')) {
    negative = text[0] == u'-';
    i = 1;
  }
  if (i == text.size()) return std::nullopt;
  // The magnitude may reach 2^63 only for a negative number, since -2^63 has no positive
  // counterpart.
  const uint64_t limit =
      static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsAsciiDigit(text[i])) return std::nullopt;
    const uint64_t digit = text[i] - u'0';
    // Rejects a digit that would carry the magnitude past limit: magnitude * 10 + digit <= limit
    // exactly when magnitude <= (limit - digit) / 10.
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<int64_t>(magnitude);
  // 2^63 cannot be negated as an int64_t, so it maps straight to the minimum.
  if (magnitude == limit) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(magnitude);
}

DigitRun ReadDigitRun(std::u16string_view text) {
  DigitRun run;
  for (; run.size < text.size() && IsAsciiDigit(text[run.size]); ++run.size) {
    const int digit = text[run.size] - u'0';
    // Once fits is false it stays false and value stops growing, while size keeps counting digits.
    if (run.value > (std::numeric_limits<int64_t>::max() - digit) / 10) run.fits = false;
    if (run.fits) run.value = run.value * 10 + digit;
  }
  return run;
}

}  // namespace orvane
