// Decimal numbers as text: lengths in log lines, integer cells of the row
// grid, counts in messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The decimal text of a 64-bit signed integer: a "-" for negative values,
// no leading zeros.
std::u16string DecimalText(int64_t value);

// True when `text` is exactly DecimalText(value).
bool IsDecimalTextOf(std::u16string_view text, int64_t value);

// An optional sign and one or more decimal digits, all of `text`, fitting a
// signed 64-bit number; nothing otherwise.
std::optional<int64_t> ParseInteger(std::u16string_view text);

// The run of decimal digits at the start of `text`: how many units it takes,
// its value, and whether that value fits a signed 64-bit number (when it does
// not, `value` holds the digits read while it still fitted).
struct DigitRun {
  std::size_t size = 0;
  int64_t value = 0;
  bool fits = true;
};
DigitRun ReadDigitRun(std::u16string_view text);

}  // namespace orvane
