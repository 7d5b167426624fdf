#include "app/argument_scope.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace orvane {
namespace {

#ifdef _WIN32
constexpr bool kIgnoresCase = true;
constexpr bool kWindows = true;
#else
constexpr bool kIgnoresCase = false;
constexpr bool kWindows = false;
#endif

// The text with every "/" turned into the platform's separator.
std::u16string Native(std::u16string path) {
  for (char16_t& c : path) {
    if (c == u'/') c = kPathSeparator;
  }
  return path;
}

TEST(ArgumentScopeTest, WhichPathsEachArgumentJudges) {
  struct Case {
    std::u16string argument;
    bool subdirs;
    std::u16string path;
    bool expected;
  };
  const Case cases[] = {
      // A file or a directory named without a trailing separator.
      {u"/p/a.txt", false, u"/p/a.txt", true},
      {u"/p/a.txt", false, u"/p/a.txt.bak", false},
      {u"/p/d", false, u"/p/d/x", true},
      {u"/p/d", false, u"/p/d/x/y", false},
      {u"/p/d", true, u"/p/d/x/y/z", true},
      {u"/p/d", true, u"/p/d 2014/x", false},
      {u"/p/d", true, u"/p/d2", false},
      {u"/p/d", false, u"/p", false},
      // A directory typed with a trailing separator, and the root.
      {u"/p/d/", false, u"/p/d/x", true},
      {u"/p/d/", false, u"/p/d/x/y", true},
      {u"/p/d/", false, u"/p/d/x/y/z", false},
      {u"/p/d/", true, u"/p/d/x/y/z", true},
      {u"/p/d/", true, u"/p/d", false},
      {u"/", false, u"/x/y", true},
      {u"/", false, u"/x/y/z", false},
      {u"/", true, u"/x/y/z", true},
      // A pattern in the last component.
      {u"/p/*.jpg", false, u"/p/a.jpg", true},
      {u"/p/*.jpg", false, u"/p/notes.txt", false},
      {u"/p/*.jpg", false, u"/p/z.jpg/inner", true},
      {u"/p/*.jpg", false, u"/p/z.jpg/deeper/k", false},
      {u"/p/*.jpg", true, u"/p/z.jpg/deeper/k", true},
      {u"/p/*.jpg", true, u"/p/other/x.jpg", false},
      {u"/p/?", false, u"/p/a", true},
      {u"/p/?", false, u"/p/ab", false},
      // A wildcard in a directory component: no Windows name holds one, so
      // such a path names nothing there; elsewhere it is part of the name.
      {u"/p*/a", true, u"/p*/a", !kWindows},
      {u"/p*/a", true, u"/p*/a/x/y", !kWindows},
      {u"/p*/a", true, u"/px/a", false},
      {u"/a?b/", false, u"/a?b/x/y", !kWindows},
      {u"/a?b/", false, u"/axb/x", false},
      {u"/a?b/x*y/*.txt", false, u"/a?b/x*y/f.txt", !kWindows},
      {u"/a?b/x*y/*.txt", false, u"/a?b/x*y/f.jpg", false},
      {u"/a?b/x*y/*.txt", false, u"/a?b/xzy/f.txt", false},
      // Letter case counts where the file system's names do.
      {u"/P/D", false, u"/p/d/x", kIgnoresCase},
      {u"/p/A.txt", false, u"/p/a.TXT", kIgnoresCase},
      {u"/p/*.JPG", false, u"/p/a.jpg", kIgnoresCase},
  };
  for (const Case& c : cases) {
    const ArgumentScope scope(Native(c.argument), c.subdirs, testing::SystemPlatform());
    EXPECT_EQ(scope.Contains(Native(c.path)), c.expected)
        << std::string(c.argument.begin(), c.argument.end()) << (c.subdirs ? " -subdirs " : " ")
        << std::string(c.path.begin(), c.path.end());
  }
}

}  // namespace
}  // namespace orvane
