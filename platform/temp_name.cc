/*
 * Builds temporary log names from a 32-bit value, offers random ones to a caller's attempt until
 * one is made, and recognizes such names again. IsOwnTempName accepts exactly the shape
 * TempFileName produces: prefix, eight lower-case hex digits, suffix.
 */
#include "platform/temp_name.h"

#include <random>

namespace orvane {
namespace {

constexpr WStringView kPrefix = u".orvane-";
constexpr WStringView kSuffix = u".tmp";
constexpr std::size_t kDigits = 8;

bool IsLowerHexDigit(char16_t unit) {
  return (unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f');
}

}  // namespace

WString TempFileName(uint32_t value) {
  static constexpr char16_t kHex[] = u"0123456789abcdef";
  WString name(kPrefix);
  // Eight nibbles, most significant first, with leading zeros kept so the length is fixed:
  // 0x00A2B3C4 gives ".orvane-00a2b3c4.tmp".
  for (int shift = 28; shift >= 0; shift -= 4) name += kHex[(value >> shift) & 0xF];
  name += kSuffix;
  return name;
}

bool TryTempNames(const std::function<TempAttempt(WStringView name)>& attempt) {
  std::random_device random;
  for (int tries = 0; tries < 100; ++tries) {
    switch (attempt(TempFileName(random()))) {
      case TempAttempt::kMade:
        return true;
      case TempAttempt::kNameTaken:
        continue;
      case TempAttempt::kFailed:
        return false;
    }
  }
  return false;
}

bool IsOwnTempName(WStringView name) {
  if (name.size() != kPrefix.size() + kDigits + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  for (std::size_t i = kPrefix.size(); i < kPrefix.size() + kDigits; ++i) {
    if (!IsLowerHexDigit(name[i])) return false;
  }
  return true;
}

}  // namespace orvane
