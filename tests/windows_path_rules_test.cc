// The Windows path rules as text, on every platform: how a path is spelled
// for the system calls, made plain and taken apart.
#include <gtest/gtest.h>

#include <string>

#include "platform/windows/path_rules.h"
#include "support/utf.h"

namespace orvane {
namespace {

std::string Utf8(std::u16string_view text) { return EncodeUtf8(text); }

TEST(WindowsPathRulesTest, PlainPathsAreDrivesAndSharesWithNames) {
  struct Case {
    std::u16string_view path;
    bool plain;
  };
  const Case cases[] = {
      {u"C:\\", true},
      {u"c:\\dir\\file.txt", true},
      {u"C:\\dir\\", true},
      {u"C:\\name. ", true},  // the dots and blanks that end a name are its own
      {u"C:\\con", true},
      {u"\\\\server\\share", true},
      {u"\\\\server\\share\\", true},
      {u"\\\\server\\share\\d\\f.log", true},
      {u"C:", false},
      {u"C:name", false},
      {u"C:/dir", false},  // "/" is not this program's spelling
      {u"C:\\a\\\\b", false},
      {u"C:\\a\\.\\b", false},
      {u"C:\\a\\..", false},
      {u"C:\\\\", false},
      {u"1:\\x", false},
      {u"\\\\server", false},  // a share needs its name
      {u"\\\\server\\", false},
      {u"\\\\?\\C:\\x", false},
      {u"\\\\.\\C:\\x", false},
      {u"\\\\\\x\\y", false},
      {u"\\dir\\file", false},
      {u"relative", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPlainWindowsPath(c.path), c.plain) << Utf8(c.path);
  }
}

// A plain path is taken literally through the "\\?\" form; any other text
// goes as it is, to the system's own rules.
TEST(WindowsPathRulesTest, CallTextTakesPlainPathsLiterally) {
  struct Case {
    std::u16string_view path;
    std::u16string_view text;
  };
  const Case cases[] = {
      {u"C:\\dir\\name.", u"\\\\?\\C:\\dir\\name."},
      {u"C:\\", u"\\\\?\\C:\\"},
      {u"\\\\server\\share\\nul.txt", u"\\\\?\\UNC\\server\\share\\nul.txt"},
      {u"relative\\a.txt", u"relative\\a.txt"},
      {u"C:/dir", u"C:/dir"},
      {u"C:\\a\\..\\b", u"C:\\a\\..\\b"},
      {u"\\\\?\\C:\\x", u"\\\\?\\C:\\x"},
      {u"\\\\.\\NUL", u"\\\\.\\NUL"},
      {u"NUL", u"NUL"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string text = u"before";
    ASSERT_TRUE(WindowsCallText(c.path, &text)) << Utf8(c.path);
    EXPECT_EQ(Utf8(text), Utf8(c.text)) << Utf8(c.path);
  }
  // A NUL of the path's own would end the text early: no file has that name.
  std::u16string text = u"before";
  EXPECT_FALSE(WindowsCallText(std::u16string(u"C:\\a\0b", 6), &text));
  EXPECT_FALSE(WindowsCallText(std::u16string(u"\0", 1), &text));
  EXPECT_EQ(Utf8(text), "before");
}

TEST(WindowsPathRulesTest, LongPathsGetTheLiteralFormForCalls) {
  const std::u16string longest = u"Q:\\" + std::u16string(kWindowsPathLimit - 4, u'n');
  ASSERT_EQ(longest.size(), kWindowsPathLimit - 1);
  EXPECT_EQ(ForWindowsCall(longest), longest);
  EXPECT_EQ(ForWindowsCall(longest + u"n"), u"\\\\?\\" + longest + u"n");
  const std::u16string share = u"\\\\server\\share\\" + std::u16string(kWindowsPathLimit, u's');
  EXPECT_EQ(ForWindowsCall(share), u"\\\\?\\UNC\\" + share.substr(2));
  // A prefix is there already.
  const std::u16string prefixed = u"\\\\?\\" + longest + u"n";
  EXPECT_EQ(ForWindowsCall(prefixed), prefixed);
  const std::u16string device = u"\\\\.\\" + longest + u"n";
  EXPECT_EQ(ForWindowsCall(device), device);
}

// "\\?\X:\" becomes "X:\" and "\\?\UNC\" becomes "\\". The "\\?\" form is
// taken literally by the system, so the dots and blanks that end its names
// stay; "." and ".." are folded, never above the drive or the share.
TEST(WindowsPathRulesTest, FoldLiteralGivesThePlainSpelling) {
  struct Case {
    std::u16string_view path;
    std::u16string_view plain;
  };
  const Case cases[] = {
      {u"\\\\?\\Q:\\one\\two", u"Q:\\one\\two"},
      {u"\\\\?\\q:\\", u"q:\\"},
      {u"\\\\?\\Q:\\dir\\", u"Q:\\dir\\"},
      {u"\\\\?\\Q:\\a\\.\\b\\..\\c.", u"Q:\\a\\c."},
      {u"\\\\?\\Q:\\a\\\\b \\..\\..\\..\\x ", u"Q:\\x "},
      {u"\\\\?\\Q:\\dir.\\*.txt", u"Q:\\dir.\\*.txt"},
      {u"\\\\?\\Q:/a/b/", u"Q:\\a\\b\\"},
      {u"\\\\?\\Q:\\..", u"Q:\\"},
      {u"\\\\?\\Q:\\a\\..\\", u"Q:\\"},
      {u"\\\\?\\UNC\\server\\share\\f.log", u"\\\\server\\share\\f.log"},
      {u"\\\\?\\unc\\server\\share\\d\\..\\e", u"\\\\server\\share\\e"},
      {u"\\\\?\\UNC\\server\\share\\..\\..", u"\\\\server\\share"},
      {u"\\\\?\\UNC\\server\\share\\", u"\\\\server\\share\\"},
      {u"\\\\?\\UNC/server/share", u"\\\\server\\share"},
  };
  for (const Case& c : cases) {
    std::u16string plain = u"before";
    ASSERT_TRUE(FoldLiteralWindowsPath(c.path, &plain)) << Utf8(c.path);
    EXPECT_EQ(Utf8(plain), Utf8(c.plain)) << Utf8(c.path);
    EXPECT_TRUE(IsPlainWindowsPath(plain)) << Utf8(c.path);
  }
  // Other forms are left to the system's full-path rules.
  for (const std::u16string_view path :
       {u"\\\\?\\Volume{01234567-89ab-cdef-0123-456789abcdef}\\x", u"\\\\?\\Q:", u"\\\\?\\Q:x",
        u"\\\\?\\UNC\\server", u"\\\\?\\UNC\\server\\", u"\\\\?\\UNC\\\\share\\x", u"\\\\?\\",
        // Their plain spelling would be no share path.
        u"\\\\?\\UNC\\..\\share\\x", u"\\\\?\\UNC\\.\\share", u"\\\\?\\UNC\\?\\share",
        u"\\\\?\\UNC\\.srv\\share", u"\\\\.\\Q:\\x", u"//?/Q:/x", u"Q:\\x", u""}) {
    std::u16string plain = u"before";
    EXPECT_FALSE(FoldLiteralWindowsPath(path, &plain)) << Utf8(path);
    EXPECT_EQ(Utf8(plain), "before") << Utf8(path);
  }
}

// Whatever plain path goes to the system in its literal form comes back from
// that form unchanged.
TEST(WindowsPathRulesTest, FoldLiteralUndoesTheCallText) {
  for (const std::u16string_view path :
       {u"C:\\", u"C:\\a", u"C:\\a\\", u"c:\\a b.\\c ", u"\\\\s\\sh", u"\\\\s\\sh\\",
        u"\\\\s\\sh\\d\\f.x", u"C:\\*?\\x"}) {
    ASSERT_TRUE(IsPlainWindowsPath(path)) << Utf8(path);
    std::u16string text;
    ASSERT_TRUE(WindowsCallText(path, &text));
    std::u16string plain;
    ASSERT_TRUE(FoldLiteralWindowsPath(text, &plain)) << Utf8(text);
    EXPECT_EQ(Utf8(plain), Utf8(path));
  }
}

// What the full-path rules give with a device prefix loses it; the device
// namespace's other names stay as they are.
TEST(WindowsPathRulesTest, DropDevicePrefixLeavesDrivesAndShares) {
  struct Case {
    std::u16string_view full;
    std::u16string_view dropped;
  };
  const Case cases[] = {
      {u"\\\\.\\Q:\\two", u"Q:\\two"},
      {u"\\\\?\\Q:\\one", u"Q:\\one"},
      {u"\\\\.\\Q:\\", u"Q:\\"},
      {u"\\\\.\\UNC\\server\\share\\y", u"\\\\server\\share\\y"},
      {u"\\\\?\\unc\\server\\share", u"\\\\server\\share"},
      {u"\\\\.\\NUL", u"\\\\.\\NUL"},
      {u"\\\\.\\Q:", u"\\\\.\\Q:"},
      {u"\\\\.\\UNC/server", u"\\\\.\\UNC/server"},
      {u"\\\\?\\Volume{x}\\", u"\\\\?\\Volume{x}\\"},
      {u"Q:\\x", u"Q:\\x"},
      {u"\\\\server\\share", u"\\\\server\\share"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string full(c.full);
    DropWindowsDevicePrefix(&full);
    EXPECT_EQ(Utf8(full), Utf8(c.dropped)) << Utf8(c.full);
  }
}

TEST(WindowsPathRulesTest, SplitTakesDriveDirectoryNameAndExtension) {
  struct Case {
    std::u16string_view path;
    std::u16string_view drive, directory, name, extension;
  };
  const Case cases[] = {
      {u"C:\\dir\\file.txt", u"C:", u"\\dir\\", u"file", u".txt"},
      {u"c:\\a.b\\archive.tar.gz", u"c:", u"\\a.b\\", u"archive.tar", u".gz"},
      {u"C:\\", u"C:", u"\\", u"", u""},
      {u"C:\\dir\\", u"C:", u"\\dir\\", u"", u""},
      {u"C:\\noext", u"C:", u"\\", u"noext", u""},
      {u"C:\\.hidden", u"C:", u"\\", u".hidden", u""},
      {u"C:\\..", u"C:", u"\\", u"..", u""},
      {u"C:\\x\\trailing.", u"C:", u"\\x\\", u"trailing", u"."},
      {u"C:/mixed/sep.ini", u"C:", u"/mixed/", u"sep", u".ini"},
      {u"C:name", u"C:", u"", u"name", u""},
      {u"\\\\server\\share\\d\\f.log", u"", u"\\\\server\\share\\d\\", u"f", u".log"},
      {u"1:\\x", u"", u"1:\\", u"x", u""},
      {u"", u"", u"", u"", u""},
      {u"name.txt", u"", u"", u"name", u".txt"},
  };
  for (const Case& c : cases) {
    const PathParts parts = SplitWindowsPath(c.path);
    EXPECT_EQ(Utf8(parts.drive), Utf8(c.drive)) << Utf8(c.path);
    EXPECT_EQ(Utf8(parts.directory), Utf8(c.directory)) << Utf8(c.path);
    EXPECT_EQ(Utf8(parts.name), Utf8(c.name)) << Utf8(c.path);
    EXPECT_EQ(Utf8(parts.extension), Utf8(c.extension)) << Utf8(c.path);
  }
}

// The parts always join back into the input, whatever mix of separators,
// drive letters, colons and dots it holds.
TEST(WindowsPathRulesTest, SplitPartsJoinBackIntoEveryPath) {
  const char16_t alphabet[] = {u'\\', u'/', u'.', u':', u'C'};
  constexpr std::size_t kLetters = std::size(alphabet);
  for (std::size_t length = 0; length <= 6; ++length) {
    std::size_t total = 1;
    for (std::size_t k = 0; k < length; ++k) total *= kLetters;
    for (std::size_t index = 0; index < total; ++index) {
      std::u16string path;
      for (std::size_t k = 0, rest = index; k < length; ++k, rest /= kLetters) {
        path.push_back(alphabet[rest % kLetters]);
      }
      const PathParts parts = SplitWindowsPath(path);
      ASSERT_EQ(parts.drive + parts.directory + parts.name + parts.extension, path) << Utf8(path);
      ASSERT_EQ(parts.name.find_first_of(u"\\/"), std::u16string::npos) << Utf8(path);
      ASSERT_TRUE(parts.extension.empty() || parts.extension[0] == u'.') << Utf8(path);
      ASSERT_TRUE(parts.directory.empty() || IsWindowsSeparator(parts.directory.back()))
          << Utf8(path);
    }
  }
}

TEST(WindowsPathRulesTest, SearchesListAPatternsDirectoryAndNameNothingElse) {
  struct Case {
    std::u16string_view path;
    std::u16string_view last;
    bool pattern;
    std::u16string_view target;
  };
  const Case cases[] = {
      {u"C:\\dir\\a.txt", u"a.txt", false, u"C:\\dir\\a.txt"},
      {u"C:\\dir\\*.txt", u"*.txt", true, u"C:\\dir\\*"},
      {u"C:\\dir/f?o", u"f?o", true, u"C:\\dir/*"},
      {u"C:\\*", u"*", true, u"C:\\*"},
      {u"C:\\mis*\\a.txt", u"a.txt", false, u"C:\\mis*\\a.txt"},  // wildcards only last
      {u"\\\\server\\share\\x", u"x", false, u"\\\\server\\share\\x"},
      {u"name", u"name", false, u"name"},
      {u"*", u"*", true, u"*"},
      {u"C:x", u"C:x", false, u"C:x"},
      {u"C:\\...", u"...", false, u"C:\\..."},
  };
  for (const Case& c : cases) {
    WindowsSearch search;
    ASSERT_TRUE(PlanWindowsSearch(c.path, &search)) << Utf8(c.path);
    EXPECT_EQ(Utf8(search.last), Utf8(c.last)) << Utf8(c.path);
    EXPECT_EQ(search.pattern, c.pattern) << Utf8(c.path);
    EXPECT_EQ(Utf8(search.target), Utf8(c.target)) << Utf8(c.path);
  }
  for (const std::u16string_view path : {u"", u"C:\\dir\\", u"C:\\dir/", u"C:\\", u"C:", u"c:",
                                         u"C:\\dir\\.", u"C:\\dir\\..", u".", u".."}) {
    WindowsSearch search;
    EXPECT_FALSE(PlanWindowsSearch(path, &search)) << Utf8(path);
  }
}

// The texts here are upper-cased already, as the caller hands them over.
TEST(WindowsPathRulesTest, PatternsKnowTheDotStarRules) {
  struct Case {
    std::u16string_view pattern, name;
    bool matches;
  };
  const Case cases[] = {
      {u"*.TXT", u"A.TXT", true},
      {u"A?C", u"ABC", true},
      {u"*.*", u"NOEXT", true},
      {u"*.*", u".HIDDEN", true},
      {u"FOO.*", u"FOO", true},
      {u"FOO.*", u"FOO.TXT", true},
      {u"FO*.*", u"FO", true},
      {u"A.*.*", u"A", true},
      {u"A...", u"A", true},
      {u"A.**", u"A", true},
      {u"*", u"", true},
      {u"", u"", true},
      {u"*", u"..", true},
      {u".*", u".", true},
      {u"FOO.*", u"FOOD", false},
      {u"FOO.*", u"FO", false},
      {u"FOO.?", u"FOO", false},  // only "." and "*" may match nothing
      {u"*.TXT", u"A.TXT.BAK", false},
      {u"?", u"AB", false},
      {u"AB", u"ABC", false},
      {u"a*", u"ABC", false},  // the units compare exactly
      {u".", u"", true},
      {u"X", u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchWindowsPattern(c.pattern, c.name), c.matches)
        << Utf8(c.pattern) << " vs " << Utf8(c.name);
  }
}

}  // namespace
}  // namespace orvane
