/*
 * Checks HasWildcard and MatchWildcard against tables of expected answers, one UTF-16 text and
 * result per row, reporting every failing row instead of stopping at the first. The rows fix the
 * rules: only "*" and "?" are special, names compare by exact code unit with case kept, "?" takes
 * one code unit and "*" any run including none. The last test requires that patterns with many
 * stars on long names still finish.
 */
#include "platform/wildcard.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

TEST(HasWildcardTest, FindsOnlyStarAndQuestionMark) {
  const struct {
    std::u16string_view text;
    bool expected;
  } cases[] = {
      {u"", false},   {u"plain.txt", false}, {u"[ab]", false}, {u"/dir/a\\b", false},
      {u"*", true},   {u"?", true},          {u"a*", true},    {u"/dir/file?.txt", true},
      {u"\\*", true},  // a backslash escapes nothing
  };
  for (const auto& c : cases) {
    // The message narrows each code unit to a char, so only ASCII rows print readably; it serves
    // only to label the failing row.
    EXPECT_EQ(HasWildcard(c.text), c.expected) << std::string(c.text.begin(), c.text.end());
  }
}

struct MatchCase {
  std::u16string_view pattern;
  std::u16string_view name;
  bool expected;
};

// Walks the half-open range [begin, end), and because EXPECT_EQ does not abort, every mismatching
// row is reported with its pattern and name.
void ExpectMatches(const MatchCase* begin, const MatchCase* end) {
  for (const MatchCase* c = begin; c != end; ++c) {
    EXPECT_EQ(MatchWildcard(c->pattern, c->name), c->expected)
        << "pattern \"" << std::string(c->pattern.begin(), c->pattern.end()) << "\" name \""
        << std::string(c->name.begin(), c->name.end()) << "\"";
  }
}

TEST(MatchWildcardTest, LiteralsAndQuestionMarks) {
  const MatchCase cases[] = {
      {u"", u"", true},
      {u"", u"a", false},
      {u"a", u"", false},
      {u"abc", u"abc", true},
      {u"abc", u"abd", false},
      {u"abc", u"ab", false},
      {u"ab", u"abc", false},
      {u"a.txt", u"a.TXT", false},  // case-sensitive
      {u"A", u"a", false},
      {u"?", u"", false},
      {u"?", u"x", true},
      {u"?", u"xy", false},
      {u"a?c", u"abc", true},
      {u"a?c", u"ac", false},
      {u"???", u"abc", true},
      {u"?", u"?", true},
      {u"?", u"*", true},
      // "?" is one code unit, so a character outside the BMP takes two.
      {u"?", u"\xD83D\xDE00", false},
      {u"??", u"\xD83D\xDE00", true},
      {u"\xDC80?", u"\xDC80\xDCFF", true},
      // Only "*" and "?" are special.
      {u"[ab]", u"[ab]", true},
      {u"[ab]", u"a", false},
      {u"a\\?", u"a\\x", true},
      {u"a\\?", u"a?", false},
  };
  ExpectMatches(std::begin(cases), std::end(cases));
}

// Example of giving back: "*ab" on "aab" first lets the star take nothing, matches "a", then fails
// "b" against "a"; the star then takes one "a" and the rest matches.
TEST(MatchWildcardTest, Stars) {
  const MatchCase cases[] = {
      {u"*", u"", true},
      {u"*", u"anything", true},
      {u"**", u"", true},
      {u"*?", u"", false},
      {u"*?", u"a", true},
      {u"?*", u"", false},
      {u"*.txt", u"a.txt", true},
      {u"*.txt", u".txt", true},
      {u"*.txt", u"a.txt.bak", false},
      {u"*.txt", u"a.txtx", false},
      {u"a*", u"a", true},
      {u"a*", u"b", false},
      {u"a*b", u"ab", true},
      {u"a*b", u"axxb", true},
      {u"a*b", u"axxbc", false},
      {u"a*a", u"a", false},
      {u"*x", u"", false},
      {u"*a*", u"bbb", false},
      {u"*a*", u"bab", true},
      // These need the star to give back what it took first.
      {u"*b", u"abb", true},
      {u"*ab", u"aab", true},
      {u"*aab", u"aaab", true},
      {u"a*b*c", u"aXbYbZc", true},
      {u"a*b*c", u"aXbYcZ", false},
      {u"*a?c*", u"xxabxabcz", true},
      {u"*a?c*", u"xxabxacz", false},
      {u"*.*", u"noext", false},
      {u"*.*", u"a.b", true},
      // A "*" in the name is an ordinary character there.
      {u"a*", u"a*b", true},
      {u"*", u"*", true},
      {u"a*c", u"a*c", true},
      {u"\\*", u"\\anything", true},
      {u"\\*", u"*", false},
  };
  ExpectMatches(std::begin(cases), std::end(cases));
}

// A leading dot gets no special treatment here, so "*" matches ".hidden", "." and "..".
TEST(MatchWildcardTest, DotsAreOrdinary) {
  const MatchCase cases[] = {
      {u"*", u".hidden", true},   {u"*", u".", true},     {u"*", u"..", true},
      {u"?", u".", true},         {u"??", u"..", true},   {u".*", u".", true},
      {u".*", u"..", true},       {u".*", u"a.b", false}, {u"*.", u"..", true},
      {u"*rc", u".bashrc", true}, {u".?", u"..", true},   {u"?", u"..", false},
  };
  ExpectMatches(std::begin(cases), std::end(cases));
}

// Patterns that make naive backtracking explode must still finish: these take
// quadratic time at worst.
TEST(MatchWildcardTest, ManyStarsOnLongNamesFinish) {
  // With 4000 "a" and no "b", the first pattern must fail after considering the many ways of
  // placing its six "a" runs.
  const std::u16string many_a(4000, u'a');
  EXPECT_FALSE(MatchWildcard(u"*a*a*a*a*a*a*b", many_a));
  EXPECT_TRUE(MatchWildcard(u"*a*a*a*a*a*a*b", many_a + u"b"));
  EXPECT_TRUE(MatchWildcard(u"*a*a*a*a*a*a*", many_a));

  // The pattern is "*a" repeated 1000 times, so a name needs at least 1000 "a" to match.
  std::u16string stars;
  for (int i = 0; i < 1000; ++i) stars += u"*a";
  EXPECT_FALSE(MatchWildcard(stars + u"*b", many_a));
  EXPECT_TRUE(MatchWildcard(stars, many_a));
  // 999 "a" is one short of the 1000 literal "a" the pattern demands.
  EXPECT_FALSE(MatchWildcard(stars, std::u16string(999, u'a')));
}

}  // namespace
}  // namespace orvane
