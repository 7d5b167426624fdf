/*
 * Checks the decimal text helpers. DecimalText writes an int64 as UTF-16 text. ParseInteger reads
 * a whole text back, or gives nullopt. IsDecimalTextOf accepts only the text DecimalText would
 * write. ReadDigitRun reads the digits at the start of a text and reports their count, their value
 * and whether that value fit.
 */
#include "support/decimal_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace orvane {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(DecimalTextTest, WrittenAndReadBack) {
  // The list holds both int64 extremes and 2^32, which needs more than 32 bits; each must come
  // back unchanged through ParseInteger.
  for (const int64_t value : {int64_t{0}, int64_t{-1}, int64_t{4294967296}, kMin, kMax}) {
    const std::u16string text = DecimalText(value);
    EXPECT_EQ(ParseInteger(text), value);
    EXPECT_TRUE(IsDecimalTextOf(text, value));
  }
  EXPECT_EQ(DecimalText(-42), u"-42");
  // IsDecimalTextOf is stricter than ParseInteger, which accepts "+5": leading zeros and a plus
  // sign make the text not the one written.
  EXPECT_FALSE(IsDecimalTextOf(u"007", 7));
  EXPECT_FALSE(IsDecimalTextOf(u"+7", 7));
}

TEST(DecimalTextTest, WholeTextIntegers) {
  const struct {
    std::u16string_view text;
    std::optional<int64_t> value;
  } cases[] = {
      {u"+5", 5},
      {u"-0", 0},
      {u"-9223372036854775808", kMin},
      {u"9223372036854775807", kMax},
      {u"9223372036854775808", std::nullopt},
      {u"-9223372036854775809", std::nullopt},
      {u"", std::nullopt},
      {u"-", std::nullopt},
      {u"1x", std::nullopt},
      {u" 1", std::nullopt},
  };
  for (const auto& c : cases) {
    // The label narrows each UTF-16 unit to a char, which reads correctly only for ASCII texts
    // like these.
    EXPECT_EQ(ParseInteger(c.text), c.value) << std::string(c.text.begin(), c.text.end());
  }
}

TEST(DecimalTextTest, DigitRunsAtTheStart) {
  const struct {
    std::u16string_view text;
    std::size_t size;
    int64_t value;
    bool fits;
  } cases[] = {
      {u"123\tx", 3, 123, true},
      {u"\t1", 0, 0, true},
      {u"", 0, 0, true},
      {u"9223372036854775807", 19, kMax, true},
      {u"92233720368547758070", 20, kMax, false},
  };
  // A run that starts with a non-digit has size 0 and fits. A run one digit too long still counts
  // all 20 digits, leaves value at kMax and clears fits.
  for (const auto& c : cases) {
    const DigitRun run = ReadDigitRun(c.text);
    const std::string label(c.text.begin(), c.text.end());
    EXPECT_EQ(run.size, c.size) << label;
    EXPECT_EQ(run.value, c.value) << label;
    EXPECT_EQ(run.fits, c.fits) << label;
  }
}

}  // namespace
}  // namespace orvane
