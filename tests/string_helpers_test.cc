/*
 * Checks the comparisons used on option names, where only A-Z fold case and a counted compare also
 * sees where the shorter string ends, and the search that returns the index of the first or last
 * match, or -1.
 */
#include "support/string_helpers.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

TEST(StringHelpersTest, Comparisons) {
  EXPECT_EQ(CompareNoCase(u"-SubDirs", u"-subdirs"), 0);
  EXPECT_NE(CompareNoCase(u"-subdirsx", u"-subdirs"), 0);
  EXPECT_NE(CompareNoCase(u"\u00c4", u"\u00e4"), 0);  // only A-Z fold
  EXPECT_EQ(CompareNoCaseN(u"-INPUTFILE=x", u"-inputfile=", 11), 0);
  EXPECT_NE(CompareNoCaseN(u"-", u"-h", 2), 0);
  EXPECT_EQ(CompareNoCaseN(u"-h", u"-H", 2), 0);
  EXPECT_NE(CompareExact(u"abc", u"ABC"), 0);
  EXPECT_EQ(CompareExact(u"abc", u"abc"), 0);
}

TEST(StringHelpersTest, FindText) {
  // The last argument picks the last match: in "/a/b/c" the slashes sit at 0, 2 and 4, so the
  // result is 4.
  EXPECT_EQ(FindText(u"/a/b*/c", u"*", false), 4);
  EXPECT_EQ(FindText(u"/a/b/c", u"/", true), 4);
  EXPECT_EQ(FindText(u"abc", u"?", false), -1);
}

}  // namespace
}  // namespace orvane
