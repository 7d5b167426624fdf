#include "support/case_fold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifndef _WIN32
#include <locale.h>
#endif

namespace orvane {
namespace {

// Shows code units in hex so that a failing comparison is readable.
std::string Units(std::u16string_view text) {
  std::string shown;
  char buffer[8];
  for (const char16_t unit : text) {
    std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(unit));
    shown += buffer;
  }
  return shown;
}

int Sign(int value) { return (value > 0) - (value < 0); }

// True when the system gives upper-case forms beyond ASCII, as it does on
// Windows and where the C.UTF-8 locale is installed.
bool FoldsBeyondAscii() {
#ifdef _WIN32
  return true;
#else
  const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return false;
  freelocale(locale);
  return true;
#endif
}

// The order kIgnoreCase must give, spelled out: the texts' units through
// UpperCaseUnit, then compared as unsigned values.
int ModelCompare(std::u16string_view a, std::u16string_view b) {
  std::u16string x(a);
  std::u16string y(b);
  std::transform(x.begin(), x.end(), x.begin(), UpperCaseUnit);
  std::transform(y.begin(), y.end(), y.begin(), UpperCaseUnit);
  return Sign(x.compare(y));
}

TEST(CaseFoldTest, UpperCaseUnitOfAsciiAndSurrogates) {
  for (char16_t unit = 0; unit < 0x80; ++unit) {
    const char16_t expected = unit >= u'a' && unit <= u'z' ? unit - 0x20 : unit;
    EXPECT_EQ(UpperCaseUnit(unit), expected) << Units(std::u16string(1, unit));
  }
  // Surrogates are never folded, not even the halves of a pair whose code
  // point has an upper-case form (U+10428 -> U+10400).
  for (char16_t unit = 0xD800; unit <= 0xDFFF; ++unit) {
    ASSERT_EQ(UpperCaseUnit(unit), unit) << Units(std::u16string(1, unit));
  }
  EXPECT_EQ(UpperCaseUnit(0xFFFF), 0xFFFF);
}

TEST(CaseFoldTest, UpperCaseUnitBeyondAscii) {
  if (!FoldsBeyondAscii()) GTEST_SKIP() << "the system upper-cases ASCII only";
  struct Case {
    char16_t unit;
    char16_t upper;
  };
  const Case cases[] = {
      {u'\u00e9', u'\u00c9'},  // e acute
      {u'\u00c9', u'\u00c9'},  // already upper case
      {u'\u00ff', u'\u0178'},  // y diaeresis, whose upper case is above 255
      {u'\u00e0', u'\u00c0'},  // a grave
      {u'\u0434', u'\u0414'},  // Cyrillic de
      {u'\u03c3', u'\u03a3'},  // Greek sigma
      {u'\u00d7', u'\u00d7'},  // multiplication sign: no case
      {u'\u00df', u'\u00df'},  // sharp s: no single-unit upper case
      {u'\u4e2d', u'\u4e2d'},  // CJK: no case
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCaseUnit(c.unit), c.upper) << Units(std::u16string(1, c.unit));
  }
}

struct CompareCase {
  std::u16string a;
  std::u16string b;
  int exact;        // sign of CompareText(a, b, kExact)
  int ignore_case;  // sign of CompareText(a, b, kIgnoreCase)
};

void CheckCompareCases(const std::vector<CompareCase>& cases) {
  for (const CompareCase& c : cases) {
    const std::string what = Units(c.a) + "vs " + Units(c.b);
    EXPECT_EQ(Sign(CompareText(c.a, c.b, Collation::kExact)), c.exact) << what;
    EXPECT_EQ(Sign(CompareText(c.b, c.a, Collation::kExact)), -c.exact) << what;
    EXPECT_EQ(Sign(CompareText(c.a, c.b, Collation::kIgnoreCase)), c.ignore_case) << what;
    EXPECT_EQ(Sign(CompareText(c.b, c.a, Collation::kIgnoreCase)), -c.ignore_case) << what;
    EXPECT_EQ(EqualText(c.a, c.b, Collation::kExact), c.exact == 0) << what;
    EXPECT_EQ(EqualText(c.a, c.b, Collation::kIgnoreCase), c.ignore_case == 0) << what;
  }
}

TEST(CaseFoldTest, CompareTextInBothCollations) {
  const std::u16string dir = u"/data/common/directory/subdirectory/";
  CheckCompareCases({
      {u"", u"", 0, 0},
      {u"", u"a", -1, -1},
      {u"a", u"A", 1, 0},
      {u"C:\\A.txt", u"c:\\a.TXT", -1, 0},
      {u"abc", u"ABD", 1, -1},
      // A proper prefix first, whatever the case of the rest.
      {u"ab", u"ABC", 1, -1},
      {u"ABC", u"ab", -1, 1},
      // Upper-casing, not lower-casing: "_" and "[" lie between "Z" and "a".
      {u"_x", u"a", -1, 1},
      {u"[", u"z", -1, 1},
      {u"@", u"a", -1, -1},
      {u"{", u"A", 1, 1},
      // Differences past many equal units, in and out of four-unit steps.
      {dir + u"File.txt", u"/DATA/common/directory/subdirectory/file.txt", 1, 0},
      {dir + u"File.txt", dir + u"filf", -1, -1},
      {u"abcdefgX", u"ABCDEFGy", 1, -1},
      {u"abcdefgh", u"ABCDEFGH", 1, 0},
      {u"abcdefghi", u"ABCDEFGH", 1, 1},
      // U+0000 is a unit like any other.
      {std::u16string(u"a\0b", 3), std::u16string(u"A\0B", 3), 1, 0},
      {std::u16string(u"a\0", 2), u"a", 1, 1},
      // Units compare unsigned; surrogates and U+FFFF have no case.
      {u"\uffff", u"a", 1, 1},
      {u"\U00010428", u"\U00010400", 1, 1},
      {u"\xdc00", u"\xd800", 1, 1},
  });
}

TEST(CaseFoldTest, CompareTextBeyondAscii) {
  if (!FoldsBeyondAscii()) GTEST_SKIP() << "the system upper-cases ASCII only";
  CheckCompareCases({
      {u"\u00e9", u"\u00c9", 1, 0},
      {u"caf\u00e9", u"CAF\u00c9", 1, 0},
      {u"\u00e9", u"f", 1, 1},
      // y diaeresis folds to U+0178, after U+0100 though it was before.
      {u"\u00ff", u"\u0100", -1, 1},
      {u"/\u0434\u043e\u043c/a", u"/\u0414\u041e\u041c/A", 1, 0},
      {u"\u00e9x", u"\u00c9y", 1, -1},
  });
}

TEST(CaseFoldTest, StartsWithTextInBothCollations) {
  struct Case {
    std::u16string text;
    std::u16string prefix;
    bool exact;
    bool ignore_case;
  };
  const Case cases[] = {
      {u"C:\\Data\\file", u"c:\\data\\", false, true},
      {u"C:\\Data\\file", u"C:\\Data\\", true, true},
      {u"abc", u"", true, true},
      {u"", u"", true, true},
      {u"", u"a", false, false},
      {u"ab", u"abc", false, false},
      {u"ab", u"AB", false, true},
      {u"abc", u"abd", false, false},
      {u"ABC", u"abC", false, true},
      {u"/data/common/directory/x", u"/DATA/COMMON/DIRECTORY/", false, true},
      {std::u16string(u"a\0b", 3), std::u16string(u"A\0", 2), false, true},
  };
  for (const Case& c : cases) {
    const std::string what = Units(c.text) + "/ " + Units(c.prefix);
    EXPECT_EQ(StartsWithText(c.text, c.prefix, Collation::kExact), c.exact) << what;
    EXPECT_EQ(StartsWithText(c.text, c.prefix, Collation::kIgnoreCase), c.ignore_case) << what;
  }
}

// Random texts from units that are close in either collation, or fold onto
// ASCII, or out of the range of ASCII: CompareText must agree with the
// spelled-out order, and that order must be a consistent one.
TEST(CaseFoldTest, CompareTextIsAConsistentOrder) {
  const char16_t alphabet[] = {u'a',      u'A',      u'b',      u'B',      u'z',      u'Z',
                               u'_',      u'[',      u'@',      u'/',      u'\0',     u'\u00e9',
                               u'\u00c9', u'\u00ff', u'\u0178', u'\u0131', u'\u017f', u'\u0100',
                               u'\xd801', u'\xdc28', u'\uffff'};
  std::mt19937 random(11);
  const auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  std::vector<std::u16string> texts = {u""};
  for (int i = 0; i < 300; ++i) {
    std::u16string text = pick(2) == 0 ? u"/Data/Common/" : u"";
    const int length = pick(12);
    const int letters = pick(3) == 0 ? 21 : 6;  // mostly ASCII letters
    for (int j = 0; j < length; ++j) text += alphabet[pick(letters)];
    texts.push_back(text);
    // Its twin in another case.
    std::u16string twin = text;
    for (char16_t& unit : twin) {
      if (unit >= u'a' && unit <= u'z') unit -= 0x20;
    }
    texts.push_back(twin);
  }
  for (const Collation collation : {Collation::kExact, Collation::kIgnoreCase}) {
    for (const std::u16string& a : texts) {
      for (const std::u16string& b : texts) {
        const int result = Sign(CompareText(a, b, collation));
        const int expected =
            collation == Collation::kExact ? Sign(a.compare(b)) : ModelCompare(a, b);
        ASSERT_EQ(result, expected) << Units(a) << "vs " << Units(b);
        ASSERT_EQ(Sign(CompareText(b, a, collation)), -result) << Units(a) << "vs " << Units(b);
        ASSERT_EQ(EqualText(a, b, collation), result == 0) << Units(a) << "vs " << Units(b);
        // A prefix of `b`, as long as `a` or longer.
        const std::u16string prefix = b.substr(0, a.size() + static_cast<std::size_t>(pick(2)));
        const bool starts = prefix.size() <= a.size() &&
                            (collation == Collation::kExact
                                 ? a.starts_with(prefix)
                                 : ModelCompare(a.substr(0, prefix.size()), prefix) == 0);
        ASSERT_EQ(StartsWithText(a, prefix, collation), starts)
            << Units(a) << "starts with " << Units(prefix);
      }
    }
    // Sorted by it, every text is at most every later one.
    std::vector<std::u16string> sorted = texts;
    std::sort(sorted.begin(), sorted.end(), [&](const std::u16string& a, const std::u16string& b) {
      return CompareText(a, b, collation) < 0;
    });
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      for (std::size_t j = i + 1; j < sorted.size(); ++j) {
        ASSERT_LE(CompareText(sorted[i], sorted[j], collation), 0)
            << Units(sorted[i]) << "vs " << Units(sorted[j]);
      }
    }
  }
}

}  // namespace
}  // namespace orvane
