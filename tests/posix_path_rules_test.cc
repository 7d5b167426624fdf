/*
 * Tests two POSIX path helpers. FoldAbsolutePath joins a relative path onto a current directory,
 * folds ".", ".." and repeated "/", and writes the result only when it fits a limit that counts a
 * terminator. SplitPosixPath cuts a path into drive, directory, name and extension. Table cases
 * for folding share ExpectFolds, and a brute-force test checks the split over every short path
 * built from "/", "." and "a".
 */
#include "platform/posix/path_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "support/utf.h"

namespace orvane {
namespace {

// One folding row: the current directory, the typed path and the text the fold must produce.
struct FoldCase {
  std::u16string_view cwd;
  std::u16string_view path;
  std::u16string_view expected;
};

// The output starts as "untouched", so a call that reports success without writing shows up as a
// mismatch. Both sides are compared as UTF-8 so a failure prints readable text.
void ExpectFolds(const FoldCase* begin, const FoldCase* end) {
  for (const FoldCase* c = begin; c != end; ++c) {
    std::u16string out = u"untouched";
    const bool ok = FoldAbsolutePath(c->cwd, c->path, kPathLimit, &out);
    EXPECT_TRUE(ok) << "cwd " << EncodeUtf8(c->cwd) << " path " << EncodeUtf8(c->path);
    EXPECT_EQ(EncodeUtf8(out), EncodeUtf8(c->expected))
        << "cwd " << EncodeUtf8(c->cwd) << " path " << EncodeUtf8(c->path);
  }
}

// ".." never climbs above the root. For example "/a/../../b" pops "a", drops the second "..", and
// gives "/b". A typed trailing "/" after a component is kept, but "/./." collapses to just "/".
TEST(FoldAbsolutePathTest, AbsolutePathsIgnoreCwd) {
  const FoldCase cases[] = {
      {u"/x", u"/", u"/"},           {u"/x", u"///", u"/"},         {u"/x", u"/a/./b", u"/a/b"},
      {u"/x", u"/a/b/..", u"/a"},    {u"/x", u"/a/..", u"/"},       {u"/x", u"/a/../", u"/"},
      {u"/x", u"/..", u"/"},         {u"/x", u"/../..", u"/"},      {u"/x", u"/../a", u"/a"},
      {u"/x", u"/a/../../b", u"/b"}, {u"/x", u"/a/b/../..", u"/"},  {u"/x", u"//a///b", u"/a/b"},
      {u"/x", u"/a/b/.", u"/a/b"},   {u"/x", u"/a/b/./", u"/a/b/"}, {u"/x", u"/a/b/../", u"/a/"},
      {u"/x", u"/a/b/", u"/a/b/"},   {u"/x", u"/a/b//", u"/a/b/"},  {u"/x", u"/./.", u"/"},
  };
  ExpectFolds(std::begin(cases), std::end(cases));
}

// A relative path folds as if it were the directory, "/" and the path. For example "/x/y" with
// "../../../z" climbs twice to "/", drops the third "..", and gives "/z".
TEST(FoldAbsolutePathTest, RelativePathsJoinCwd) {
  const FoldCase cases[] = {
      {u"/x", u"a", u"/x/a"},
      {u"/x", u"a/b/../", u"/x/a/"},
      {u"/x", u"a//", u"/x/a/"},
      {u"/x/y", u".", u"/x/y"},
      {u"/x/y", u"./", u"/x/y/"},
      {u"/x/y", u"..", u"/x"},
      {u"/x/y", u"../", u"/x/"},
      {u"/x/y", u"../..", u"/"},
      {u"/x/y", u"../../", u"/"},
      {u"/x/y", u"../../../z", u"/z"},
      {u"/x/y", u"a/../../..", u"/"},
      {u"/", u"a", u"/a"},
      {u"/", u".", u"/"},
      {u"/", u"..", u"/"},
      {u"/", u"./", u"/"},
      {u"/x/", u"a", u"/x/a"},  // a trailing "/" on the directory adds nothing
      {u"/x/", u".", u"/x"},    // nor is it kept: only a typed one is
  };
  ExpectFolds(std::begin(cases), std::end(cases));
}

TEST(FoldAbsolutePathTest, KeepsTextAsTyped) {
  const FoldCase cases[] = {
      {u"/Home/U", u"Docs/ReadMe.TXT", u"/Home/U/Docs/ReadMe.TXT"},
      // "\" separates nothing.
      {u"/x", u"a\\..\\b", u"/x/a\\..\\b"},
      {u"/x", u"a\\/..", u"/x"},
      {u"/x", u"\\", u"/x/\\"},
      // Only exactly "." and ".." are special.
      {u"/x", u"...", u"/x/..."},
      {u"/x", u"..a/.b/a.", u"/x/..a/.b/a."},
      {u"/x", u" /. ", u"/x/ /. "},
      // Escaped bytes and characters outside the BMP pass through.
      {u"/x", u"\xDC80\xDCFF/\xD83D\xDE00", u"/x/\xDC80\xDCFF/\xD83D\xDE00"},
  };
  ExpectFolds(std::begin(cases), std::end(cases));
}

// An empty path is refused rather than taken to mean the directory itself, and the output keeps
// its earlier value.
TEST(FoldAbsolutePathTest, RefusesEmptyPathAndLeavesOutput) {
  std::u16string out = u"before";
  EXPECT_FALSE(FoldAbsolutePath(u"/x", u"", kPathLimit, &out));
  EXPECT_EQ(out, u"before");
}

// A result fits only when its length plus one terminator is at most the limit. For example
// "/abcdef" is 7 units and 7+1=8 fits a limit of 8, while "/abcdefg" needs 9. The length is
// measured after folding, so "/abcdefghijkl/.." becomes "/" and fits. Every refused case must
// leave the output untouched.
TEST(FoldAbsolutePathTest, LimitCountsATerminator) {
  const struct {
    std::u16string_view cwd;
    std::u16string_view path;
    std::size_t limit;
    bool ok;
  } cases[] = {
      {u"/x", u"/abcdef", 8, true},
      {u"/x", u"/abcdefg", 8, false},
      {u"/x", u"/abcdef/", 8, false},  // the kept trailing "/" counts
      {u"/x", u"/abcde/", 8, true},
      {u"/ab", u"cde", 8, true},  // the directory counts too
      {u"/ab", u"cdef", 8, false},
      {u"/x", u"/abcdefghijkl/..", 8, true},  // only the folded result counts
      {u"/x", u"/abcdefg/../abcdefg", 8, false},
      {u"/x", u"/", 2, true},
      {u"/x", u"/", 1, false},
      {u"/x", u"/a", 2, false},
  };
  for (const auto& c : cases) {
    std::u16string out = u"before";
    EXPECT_EQ(FoldAbsolutePath(c.cwd, c.path, c.limit, &out), c.ok)
        << EncodeUtf8(c.path) << " limit " << c.limit;
    if (!c.ok) {
      EXPECT_EQ(out, u"before") << EncodeUtf8(c.path);
    }
  }
}

TEST(FoldAbsolutePathTest, LimitAtFullSize) {
  // "/" plus kPathLimit-2 letters is kPathLimit-1 units, the longest result that fits. One more
  // letter or a kept "/" overflows, while "/." folds away and fits again.
  const std::u16string longest = u"/" + std::u16string(kPathLimit - 2, u'a');
  std::u16string out;
  ASSERT_TRUE(FoldAbsolutePath(u"/x", longest, kPathLimit, &out));
  EXPECT_EQ(out.size(), kPathLimit - 1);
  EXPECT_EQ(out, longest);

  EXPECT_FALSE(FoldAbsolutePath(u"/x", longest + u"a", kPathLimit, &out));
  EXPECT_FALSE(FoldAbsolutePath(u"/x", longest + u"/", kPathLimit, &out));
  EXPECT_TRUE(FoldAbsolutePath(u"/x", longest + u"/.", kPathLimit, &out));
  EXPECT_EQ(out, longest);

  // The same boundary reached through the current directory.
  const std::u16string cwd = u"/" + std::u16string(kPathLimit - 4, u'c');
  EXPECT_TRUE(FoldAbsolutePath(cwd, u"d", kPathLimit, &out));
  EXPECT_EQ(out.size(), kPathLimit - 1);
  EXPECT_FALSE(FoldAbsolutePath(cwd, u"de", kPathLimit, &out));
}

struct SplitCase {
  std::u16string_view path;
  std::u16string_view directory;
  std::u16string_view name;
  std::u16string_view extension;
};

// The extension runs from the last "." of the final component, unless everything before that dot
// is dots. So ".bashrc", "..." and "..x" have none, while ".a." splits into ".a" and "." and "b.."
// into "b." and ".".
TEST(SplitPosixPathTest, TakesPathsApart) {
  const SplitCase cases[] = {
      {u"/a/b.txt", u"/a/", u"b", u".txt"},
      {u"/a/b", u"/a/", u"b", u""},
      {u"/a/b.tar.gz", u"/a/", u"b.tar", u".gz"},
      {u"/a.d/b", u"/a.d/", u"b", u""},  // a dot in the directory is no extension
      {u"/", u"/", u"", u""},
      {u"/a/", u"/a/", u"", u""},
      {u"/a/b.", u"/a/", u"b", u"."},
      {u"/a/b..", u"/a/", u"b.", u"."},
      {u"/.bashrc", u"/", u".bashrc", u""},
      {u"/a/.", u"/a/", u".", u""},
      {u"/a/..", u"/a/", u"..", u""},
      {u"/...", u"/", u"...", u""},
      {u"/..x", u"/", u"..x", u""},
      {u"/.config.old", u"/", u".config", u".old"},
      {u"/.a.", u"/", u".a", u"."},
      {u"/a/b.c\\d", u"/a/", u"b", u".c\\d"},  // "\" is part of the name
      {u"/a/\xDC80.\xD83D\xDE00", u"/a/", u"\xDC80", u".\xD83D\xDE00"},
      {u"", u"", u"", u""},
      {u"name.txt", u"", u"name", u".txt"},
  };
  for (const SplitCase& c : cases) {
    const PathParts parts = SplitPosixPath(c.path);
    EXPECT_EQ(parts.drive, u"") << EncodeUtf8(c.path);
    EXPECT_EQ(EncodeUtf8(parts.directory), EncodeUtf8(c.directory)) << EncodeUtf8(c.path);
    EXPECT_EQ(EncodeUtf8(parts.name), EncodeUtf8(c.name)) << EncodeUtf8(c.path);
    EXPECT_EQ(EncodeUtf8(parts.extension), EncodeUtf8(c.extension)) << EncodeUtf8(c.path);
  }
}

// The parts always join back into the input, whatever mix of "/" and "." it
// holds.
TEST(SplitPosixPathTest, PartsJoinBackIntoEveryPath) {
  // Walks every string of up to six units over three letters, 1093 in all. The digits of the index
  // in base 3, lowest first, pick each unit in turn.
  const char16_t alphabet[] = {u'/', u'.', u'a'};
  for (std::size_t length = 0; length <= 6; ++length) {
    std::size_t total = 1;
    for (std::size_t k = 0; k < length; ++k) total *= 3;
    for (std::size_t index = 0; index < total; ++index) {
      std::u16string path;
      for (std::size_t k = 0, rest = index; k < length; ++k, rest /= 3) {
        path.push_back(alphabet[rest % 3]);
      }
      const PathParts parts = SplitPosixPath(path);
      // These are the invariants every split must hold: the parts join back into the input, the
      // name and extension hold no "/", the extension is empty or starts with ".", and the
      // directory is empty or ends with "/".
      ASSERT_EQ(parts.drive + parts.directory + parts.name + parts.extension, path)
          << EncodeUtf8(path);
      ASSERT_EQ(parts.name.find(u'/'), std::u16string::npos) << EncodeUtf8(path);
      ASSERT_EQ(parts.extension.find(u'/'), std::u16string::npos) << EncodeUtf8(path);
      ASSERT_TRUE(parts.extension.empty() || parts.extension[0] == u'.') << EncodeUtf8(path);
      ASSERT_TRUE(parts.directory.empty() || parts.directory.back() == u'/') << EncodeUtf8(path);
    }
  }
}

}  // namespace
}  // namespace orvane
