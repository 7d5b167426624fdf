// ASCII character classes and letter case, for the program's own texts:
// option names, hexadecimal digits, decimal numbers. Other units pass
// through unchanged.
#pragma once

namespace orvane {

constexpr bool IsAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

constexpr bool IsHexDigit(char16_t unit) {
  return IsAsciiDigit(unit) || (unit >= u'a' && unit <= u'f') || (unit >= u'A' && unit <= u'F');
}

constexpr char16_t AsciiUpper(char16_t unit) {
  return static_cast<unsigned>(unit) - u'a' < 26u ? static_cast<char16_t>(unit - 0x20) : unit;
}

constexpr char16_t AsciiLower(char16_t unit) {
  return static_cast<unsigned>(unit) - u'A' < 26u ? static_cast<char16_t>(unit + 0x20) : unit;
}

}  // namespace orvane
