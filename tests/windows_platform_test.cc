// Tests of the Windows operating-system layer against the real system calls,
// on a small tree made afresh in the temporary directory for each test.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/utf.h"
#include "tests/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Copies the wide string's units one for one into char16_t, with no conversion; this depends on
// wchar_t being a 16-bit unit, as on Windows.
std::u16string U16(const std::wstring& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size());
}
std::u16string U16(const fs::path& path) { return U16(path.wstring()); }
// The inverse of U16, so that u16string paths can be passed to the W-suffixed system calls.
std::wstring Wide(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}
// Text is turned into UTF-8 before it goes to gtest, because std::ostream has no operator<< for
// std::u16string.
std::string Utf8(std::u16string_view text) { return EncodeUtf8(text); }

// Binary mode keeps the bytes exactly as given, with no newline translation. Truncation replaces
// any earlier content. ASSERT_TRUE in a void helper returns only from the helper, so the calling
// test goes on after a failed write.
void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  ASSERT_TRUE(out.good()) << path;
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, because
// the stream starts out failed.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Byte i is (i * 131 + 7) % 251. For example, i = 0 gives 7, i = 1 gives 138 and i = 2 gives 269 %
// 251 = 18. Since 251 is prime, the sequence repeats every 251 bytes. 4096 % 251 = 80, so a
// 4096-byte chunk that is dropped or read twice would show up as a mismatch.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
  return bytes;
}

// Sets the process's current directory for one scope.
class CurrentDirectory {
 public:
  // saved_ is initialised before the body changes directory, so the destructor can restore the old
  // directory. The current directory is shared by the whole process.
  explicit CurrentDirectory(const fs::path& path) : saved_(fs::current_path()) {
    fs::current_path(path);
  }
  // Runs at scope exit, so the directory is restored even when an ASSERT ends the test body early.
  ~CurrentDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

class WindowsPlatformTest : public ::testing::Test {
 protected:
  // The tree is named by process id and test name, so separate test runs and separate tests never
  // share one. Every test starts from a.txt (5 bytes), Big.Bin (10000 bytes) and sub\inner.dat (1
  // byte).
  void SetUp() override {
    platform_ = MakeSystemPlatform();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
    // platform_.
    ASSERT_NE(platform_, nullptr);
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = fs::temp_directory_path() /
            ("orvane-" + std::to_string(::GetCurrentProcessId()) + "-" + test);
    // Clears anything left by an earlier run with the same process id and test name before the
    // tree is rebuilt.
    RemoveRoot();
    // Also creates root_ itself, because create_directories makes every missing parent.
    fs::create_directories(root_ / "sub");
    WriteBytes(root_ / "a.txt", "alpha");
    // The mixed-case name lets tests look it up in another case and check that the stored spelling
    // comes back.
    WriteBytes(root_ / "Big.Bin", Pattern(10000));
    WriteBytes(root_ / "sub" / "inner.dat", "x");
  }
  void TearDown() override { RemoveRoot(); }

  // By exact names: a name ending in a dot or a blank would stop
  // std::filesystem (under Wine it loops).
  void RemoveRoot() const { testing::RemoveTree(L"\\\\?\\" + root_.wstring()); }

  // The absolute path of `relative` below the fixture's root.
  std::u16string At(std::u16string_view relative) const {
    // Always joins with a backslash, so At(u"") gives the root followed by a trailing separator;
    // the OpenForRead test relies on this.
    return U16(root_) + u"\\" + std::u16string(relative);
  }

  // Every entry a search or a listing yields, by name.
  static std::map<std::u16string, DirEntry> Drain(DirSearch& search) {
    // A later entry with the same name overwrites an earlier one in the map. The same DirEntry
    // object is reused for each call to Next.
    std::map<std::u16string, DirEntry> entries;
    DirEntry entry;
    while (search.Next(&entry)) entries[entry.name] = entry;
    return entries;
  }

  static std::set<std::u16string> Names(const std::map<std::u16string, DirEntry>& entries) {
    std::set<std::u16string> names;
    for (const auto& [name, entry] : entries) names.insert(name);
    return names;
  }

  // The names of the files in the fixture's root, apart from the fixture's own.
  std::vector<std::u16string> Litter() const {
    // Only names that contain ".orvane-" are collected. After a commit, an empty result shows that
    // no such file was left beside the fixture's own files.
    std::vector<std::u16string> names;
    for (const auto& item : fs::directory_iterator(root_)) {
      const std::u16string name = U16(item.path().filename());
      if (name.find(u".orvane-") != std::u16string::npos) names.push_back(name);
    }
    return names;
  }

  // Makes a symbolic link, or returns false where the system cannot. Wine 8
  // reports success without making anything, hence the check that the link
  // is there (its own attributes, whether or not its target exists).
  static bool MakeLink(const fs::path& link, const fs::path& target, bool directory) {
    // ALLOW_UNPRIVILEGED_CREATE asks Windows to make the link without administrator rights where
    // developer mode permits it.
    const DWORD flags = (directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) |
                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    // The attributes are queried only if CreateSymbolicLinkW reported success.
    return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) != 0 &&
           ::GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::unique_ptr<Platform> platform_;
  fs::path root_;
};

// Relative paths resolve against root\sub. ".." climbs to the root. Forward slashes and doubled
// separators become single backslashes. A trailing separator and the letter case are kept. The Q:
// and UNC cases need no such drive or server to exist.
TEST_F(WindowsPlatformTest, MakeAbsoluteResolvesAgainstTheCurrentDirectory) {
  const CurrentDirectory cwd(root_ / "sub");
  const std::u16string sub = U16(root_) + u"\\sub";
  struct Case {
    std::u16string_view path;
    std::u16string expected;
  };
  // For example, "x\..\b" becomes sub\x\..\b and then folds to sub\b.
  const Case cases[] = {
      {u"a.txt", sub + u"\\a.txt"},
      {u"x\\..\\b", sub + u"\\b"},
      {u".\\c", sub + u"\\c"},
      {u"..", U16(root_)},
      {u"..\\a.txt", U16(root_) + u"\\a.txt"},
      {u"a/b//c", sub + u"\\a\\b\\c"},
      {u"dir\\", sub + u"\\dir\\"},
      {u"MiXeD.TxT", sub + u"\\MiXeD.TxT"},
      {u"Q:\\x\\..\\y\\", u"Q:\\y\\"},
      {u"Q:/one/./two", u"Q:\\one\\two"},
      {u"\\\\server\\share\\a\\..\\b", u"\\\\server\\share\\b"},
  };
  for (const Case& c : cases) {
    std::u16string absolute;
    // ASSERT stops at the first case that is refused, and the message names the input.
    ASSERT_TRUE(platform_->MakeAbsolute(c.path, &absolute)) << Utf8(c.path);
    EXPECT_EQ(Utf8(absolute), Utf8(c.expected)) << Utf8(c.path);
  }
}

// A path has one absolute spelling: "\\?\X:\" and "\\.\X:\" become "X:\",
// "\\?\UNC\" and "\\.\UNC\" become "\\". The "\\?\" form is taken
// literally by the system (its folding is in windows_path_rules_test.cc); the
// "\\.\" form goes through the system's full-path rules.
TEST_F(WindowsPlatformTest, MakeAbsoluteGivesPrefixedPathsThePlainSpelling) {
  struct Case {
    std::u16string_view path;
    std::u16string_view expected;
  };
  // The first case keeps its trailing dot ("c.") while "." and ".." are still folded. The last
  // case, "//?/" written with forward slashes, must also come out as the plain drive spelling.
  const Case cases[] = {
      {u"\\\\?\\Q:\\a\\.\\b\\..\\c.", u"Q:\\a\\c."},
      {u"\\\\?\\unc\\server\\share\\d\\..\\e", u"\\\\server\\share\\e"},
      {u"\\\\.\\Q:\\one\\..\\two", u"Q:\\two"},
      {u"\\\\.\\Q:/one/./two", u"Q:\\one\\two"},
      {u"\\\\.\\Q:\\", u"Q:\\"},
      {u"\\\\.\\UNC\\server\\share\\x\\..\\y", u"\\\\server\\share\\y"},
      {u"//?/Q:/one", u"Q:\\one"},
  };
  for (const Case& c : cases) {
    std::u16string absolute;
    ASSERT_TRUE(platform_->MakeAbsolute(c.path, &absolute)) << Utf8(c.path);
    EXPECT_EQ(Utf8(absolute), Utf8(c.expected)) << Utf8(c.path);
  }
  // The limit holds for the plain spelling.
  const std::u16string longest = u"Q:\\" + std::u16string(256, u'n');
  std::u16string absolute;
  ASSERT_TRUE(platform_->MakeAbsolute(u"\\\\?\\" + longest, &absolute));
  EXPECT_EQ(absolute, longest);
  // One more unit gives a 260-unit result, which does not fit.
  EXPECT_FALSE(platform_->MakeAbsolute(u"\\\\?\\" + longest + u"n", &absolute));
}

TEST_F(WindowsPlatformTest, MakeAbsoluteRefusesEmptyAndTooLongPaths) {
  std::u16string absolute = u"unchanged";
  EXPECT_FALSE(platform_->MakeAbsolute(u"", &absolute));
  // The explicit length of 3 keeps the embedded NUL; building the string from the pointer alone
  // would stop at "a".
  EXPECT_FALSE(platform_->MakeAbsolute(std::u16string(u"a\0b", 3), &absolute));
  // A refused path leaves the output string untouched.
  EXPECT_EQ(Utf8(absolute), "unchanged");

  // "Q:\" and a name: 259 units fit with the terminator, 260 do not.
  const std::u16string longest = u"Q:\\" + std::u16string(256, u'n');
  // This fixes kPathLimit at 260 for the checks below.
  ASSERT_EQ(longest.size(), kPathLimit - 1);
  ASSERT_TRUE(platform_->MakeAbsolute(longest, &absolute));
  EXPECT_EQ(absolute, longest);
  EXPECT_FALSE(platform_->MakeAbsolute(longest + u"n", &absolute));
  // A long text that folds to a short path is fine.
  EXPECT_TRUE(platform_->MakeAbsolute(longest + u"\\..\\x", &absolute));
}

TEST_F(WindowsPlatformTest, MatchesPatternIgnoresCaseAndKnowsTheDotStarRules) {
  struct Case {
    std::u16string_view pattern, name;
    bool matches;
  };
  // Matching folds case beyond ASCII, including Latin and Cyrillic letters. A trailing ".*" may
  // also match a name with no dot at all, so "foo.*" matches "foo" but not "food", and "a.*.*"
  // matches "a". "*" still has to match whole names, so "*.txt" does not match "a.txt.bak".
  const Case cases[] = {
      {u"*.txt", u"A.TXT", true},
      {u"A?C", u"abc", true},
      {u"\u00e4*", u"\u00c4rger", true},  // beyond ASCII
      {u"\u0434\u0430", u"\u0414\u0410", true},
      {u"*.*", u"noext", true},
      {u"*.*", u".hidden", true},
      {u"foo.*", u"foo", true},
      {u"foo.*", u"FOO.txt", true},
      {u"fo*.*", u"fo", true},
      {u"a.*.*", u"a", true},
      {u"foo.*", u"food", false},
      {u"foo.*", u"fo", false},
      {u"*.txt", u"a.txt.bak", false},
      {u"?", u"ab", false},
      {u"ab", u"abc", false},
      {u"*", u"..", true},
      {u".*", u".", true},
      {u"\u00df", u"SS", false},  // no mapping of one unit to several
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform_->MatchesPattern(c.pattern, c.name), c.matches)
        << Utf8(c.pattern) << " vs " << Utf8(c.name);
  }
}

// A path without wildcards yields exactly one entry. It is found regardless of case, but its name
// comes back as stored. Size is compared only for files.
TEST_F(WindowsPlatformTest, StartSearchYieldsTheNamedEntry) {
  struct Case {
    std::u16string_view relative;
    std::u16string_view name;  // as the file system spells it
    EntryKind kind;
    int64_t size;
  };
  const Case cases[] = {
      {u"a.txt", u"a.txt", EntryKind::kFile, 5},
      {u"A.TXT", u"a.txt", EntryKind::kFile, 5},
      {u"big.bin", u"Big.Bin", EntryKind::kFile, 10000},
      {u"sub", u"sub", EntryKind::kDirectory, 0},
      {u"SUB\\Inner.dat", u"inner.dat", EntryKind::kFile, 1},
  };
  for (const Case& c : cases) {
    std::unique_ptr<DirSearch> search = platform_->StartSearch(At(c.relative));
    ASSERT_NE(search, nullptr) << Utf8(c.relative);
    DirEntry entry;
    ASSERT_TRUE(search->Next(&entry));
    EXPECT_EQ(Utf8(entry.name), Utf8(c.name));
    EXPECT_EQ(entry.kind, c.kind) << Utf8(c.relative);
    if (c.kind == EntryKind::kFile) {
      EXPECT_EQ(entry.size, c.size) << Utf8(c.relative);
    }
    // A second Next returning false shows that the named entry was yielded once.
    EXPECT_FALSE(search->Next(&entry)) << Utf8(c.relative);
  }
}

TEST_F(WindowsPlatformTest, StartSearchMatchesPatternsWithDotEntries) {
  // "*" yields "." and ".." along with the real entries.
  std::unique_ptr<DirSearch> search = platform_->StartSearch(At(u"*"));
  ASSERT_NE(search, nullptr);
  const auto entries = Drain(*search);
  EXPECT_EQ(Names(entries), (std::set<std::u16string>{u".", u"..", u"a.txt", u"Big.Bin", u"sub"}));
  EXPECT_EQ(entries.at(u"a.txt").kind, EntryKind::kFile);
  EXPECT_EQ(entries.at(u"a.txt").size, 5);
  EXPECT_EQ(entries.at(u"Big.Bin").size, 10000);
  EXPECT_EQ(entries.at(u"sub").kind, EntryKind::kDirectory);

  // ".*" matches only the two dot entries, since no real name here begins with a dot.
  search = platform_->StartSearch(At(u".*"));
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(Names(Drain(*search)), (std::set<std::u16string>{u".", u".."}));

  // Upper-case "*.BIN" still finds Big.Bin.
  search = platform_->StartSearch(At(u"*.BIN"));
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(Names(Drain(*search)), (std::set<std::u16string>{u"Big.Bin"}));
}

TEST_F(WindowsPlatformTest, StartSearchFindsNothingForRootsSeparatorsAndMissingPaths) {
  // Covers the empty path, a trailing separator, a missing name or parent, a wildcard with no
  // match, a wildcard in the directory part, a final ".", a drive root, a bare drive, and an
  // embedded NUL. The NUL case gives its length explicitly so the NUL is kept.
  const std::u16string nothing[] = {
      u"",
      At(u"sub\\"),
      At(u"sub/"),
      At(u"missing"),
      At(u"missing\\a.txt"),
      At(u"*.none"),
      At(u"mis*\\a.txt"),
      At(u"sub\\."),
      u"C:\\",
      u"C:",
      std::u16string(u"C:\\a\0b", 6),
  };
  for (const std::u16string& path : nothing) {
    // Each of these gives a null search rather than a search that yields nothing.
    EXPECT_EQ(platform_->StartSearch(path), nullptr) << Utf8(path);
  }
}

// Names that the plain form of a path would change: a trailing dot or
// blank is trimmed there, and "con" or "nul.txt" name devices. Listings,
// searches and opens reach each entry under its exact name.
TEST_F(WindowsPlatformTest, EntriesAreReachedByTheirExactNames) {
  const std::u16string root = U16(root_);
  // The "\\?\" prefix makes CreateFileW take each name literally. Without it, "foo." and "bar "
  // would be trimmed and "con" or "nul.txt" would open devices. An ASSERT inside the lambda
  // returns only from the lambda. The size checks below would catch a short write.
  const auto write = [&](std::u16string_view relative, const std::string& bytes) {
    const std::wstring exact = Wide(u"\\\\?\\" + root + u"\\" + std::u16string(relative));
    const HANDLE file = ::CreateFileW(exact.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << Utf8(relative);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  };
  // A directory whose own name ends in a dot, so the test can reach entries beneath such a name.
  ASSERT_TRUE(::CreateDirectoryW(Wide(u"\\\\?\\" + root + u"\\dd.").c_str(), nullptr));
  write(u"foo", "plain");
  write(u"foo.", "dotted");
  write(u"bar ", "blank");
  write(u"con", "console");
  write(u"nul.txt", "null");
  write(u"dd.\\in", "inner");

  std::unique_ptr<DirSearch> listing;
  ASSERT_EQ(platform_->ListDirectory(root, &listing), IoStatus::kOk);
  const auto entries = Drain(*listing);
  // "foo" and "foo." are separate files, and each must be listed once under its exact name.
  for (const std::u16string_view name : {u"foo", u"foo.", u"bar ", u"con", u"nul.txt"}) {
    ASSERT_EQ(entries.count(std::u16string(name)), 1u) << Utf8(name);
    EXPECT_EQ(entries.at(std::u16string(name)).kind, EntryKind::kFile) << Utf8(name);
  }
  ASSERT_EQ(platform_->ListDirectory(At(u"dd."), &listing), IoStatus::kOk);
  EXPECT_EQ(Names(Drain(*listing)), (std::set<std::u16string>{u".", u"..", u"in"}));

  struct Case {
    std::u16string_view name;
    std::string bytes;
  };
  for (const Case& c :
       {Case{u"foo", "plain"}, Case{u"foo.", "dotted"}, Case{u"bar ", "blank"},
        Case{u"con", "console"}, Case{u"nul.txt", "null"}, Case{u"dd.\\in", "inner"}}) {
    std::unique_ptr<DirSearch> search = platform_->StartSearch(At(c.name));
    ASSERT_NE(search, nullptr) << Utf8(c.name);
    DirEntry entry;
    ASSERT_TRUE(search->Next(&entry)) << Utf8(c.name);
    // rfind returns npos for names without a backslash, and npos + 1 wraps to 0, so the whole name
    // is kept. For "dd.\in", rfind gives 3 and substr(4) gives "in".
    EXPECT_EQ(Utf8(entry.name), Utf8(c.name.substr(c.name.rfind(u'\\') + 1)));
    EXPECT_EQ(entry.size, static_cast<int64_t>(c.bytes.size())) << Utf8(c.name);

    std::unique_ptr<InputFile> file;
    ASSERT_EQ(platform_->OpenForRead(At(c.name), &file), IoStatus::kOk) << Utf8(c.name);
    char buffer[64];
    // The 64-byte buffer is larger than any of these contents, so a single read returns all of it.
    const int64_t got = file->Read(buffer, sizeof buffer);
    ASSERT_GE(got, 0) << Utf8(c.name);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), c.bytes) << Utf8(c.name);
  }
  // A name that is not there is not found, not taken for a trimmed one.
  std::unique_ptr<InputFile> file;
  EXPECT_EQ(platform_->OpenForRead(At(u"bar"), &file), IoStatus::kNotFound);
  EXPECT_EQ(platform_->OpenForRead(At(u"in."), &file), IoStatus::kNotFound);
  // a.txt exists, but "a.txt." must not be trimmed to reach it.
  EXPECT_EQ(platform_->StartSearch(At(u"a.txt.")), nullptr);
}

TEST_F(WindowsPlatformTest, ListDirectoryListsEveryEntry) {
  // The root spelled with a trailing ".", bare, and with a trailing separator must all list the
  // same entries.
  for (const std::u16string& directory : {At(u"."), U16(root_), U16(root_) + u"\\"}) {
    std::unique_ptr<DirSearch> listing;
    ASSERT_EQ(platform_->ListDirectory(directory, &listing), IoStatus::kOk) << Utf8(directory);
    ASSERT_NE(listing, nullptr);
    const auto entries = Drain(*listing);
    EXPECT_EQ(Names(entries),
              (std::set<std::u16string>{u".", u"..", u"a.txt", u"Big.Bin", u"sub"}));
    EXPECT_EQ(entries.at(u"a.txt").kind, EntryKind::kFile);
    EXPECT_EQ(entries.at(u"a.txt").size, 5);
    EXPECT_EQ(entries.at(u"Big.Bin").size, 10000);
    EXPECT_EQ(entries.at(u"sub").kind, EntryKind::kDirectory);
  }
}

TEST_F(WindowsPlatformTest, ListDirectoryTellsGoneFromUnreadable) {
  // A regular file named as a directory counts as not found, like a missing path or a missing
  // parent. The out-pointer stays null.
  for (const std::u16string& gone : {At(u"missing"), At(u"missing\\deeper"), At(u"a.txt")}) {
    std::unique_ptr<DirSearch> listing;
    EXPECT_EQ(platform_->ListDirectory(gone, &listing), IoStatus::kNotFound) << Utf8(gone);
    EXPECT_EQ(listing, nullptr);
  }
  // A drive root lists without "." and "..", and may be empty.
  std::unique_ptr<DirSearch> listing;
  // This assumes drive C: exists. Only the absence of "." is checked, because the root's content
  // varies from system to system.
  ASSERT_EQ(platform_->ListDirectory(u"C:\\", &listing), IoStatus::kOk);
  const auto entries = Drain(*listing);
  EXPECT_EQ(entries.count(u"."), 0u);
}

TEST_F(WindowsPlatformTest, LinkedEntriesAreFollowedOnlyWhenNamed) {
  if (!MakeLink(root_ / "file-link", root_ / "Big.Bin", false) ||
      !MakeLink(root_ / "dir-link", root_ / "sub", true) ||
      !MakeLink(root_ / "dangling", root_ / "missing", false)) {
    GTEST_SKIP() << "the system cannot make symbolic links here";
  }
  std::unique_ptr<DirSearch> listing;
  ASSERT_EQ(platform_->ListDirectory(U16(root_), &listing), IoStatus::kOk);
  const auto listed = Drain(*listing);
  // Without the reparse-point attribute, a directory link cannot be told apart from a directory,
  // so the rest of the test would not hold.
  if (listed.at(u"dir-link").kind == EntryKind::kDirectory) {
    GTEST_SKIP() << "the system lists symbolic links without the reparse-point attribute";
  }
  // A listing reports a directory link as kDirectoryLink, without following it.
  EXPECT_EQ(listed.at(u"dir-link").kind, EntryKind::kDirectoryLink);
  EXPECT_EQ(listed.at(u"file-link").kind, EntryKind::kFile);
  // A file link is listed as kFile with size -1, not the target's 10000.
  EXPECT_EQ(listed.at(u"file-link").size, -1);

  // Named without wildcards, a link is taken for what it leads to.
  struct Case {
    std::u16string_view name;
    EntryKind kind;
    int64_t size;
  };
  // Named directly, a link is followed: file-link takes its target's size of 10000, dir-link
  // becomes a directory, and the dangling link becomes kOther with size 0.
  for (const Case& c :
       {Case{u"file-link", EntryKind::kFile, 10000}, Case{u"dir-link", EntryKind::kDirectory, 0},
        Case{u"dangling", EntryKind::kOther, 0}}) {
    std::unique_ptr<DirSearch> search = platform_->StartSearch(At(c.name));
    ASSERT_NE(search, nullptr) << Utf8(c.name);
    DirEntry entry;
    ASSERT_TRUE(search->Next(&entry));
    EXPECT_EQ(entry.kind, c.kind) << Utf8(c.name);
    EXPECT_EQ(entry.size, c.size) << Utf8(c.name);
  }
  // Reading through the link gives the target's bytes.
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(platform_->OpenForRead(At(u"file-link"), &file), IoStatus::kOk);
  EXPECT_EQ(file->Size(), 10000);
  // A link whose target is missing opens as not found.
  EXPECT_EQ(platform_->OpenForRead(At(u"dangling"), &file), IoStatus::kNotFound);
}

TEST_F(WindowsPlatformTest, OpenForReadReadsTheWholeFile) {
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(platform_->OpenForRead(At(u"big.bin"), &file), IoStatus::kOk);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Size(), 10000);
  std::string content;
  char buffer[4096];
  int calls = 0;
  // 10000 bytes in 4096-byte reads take 4096 + 4096 + 1808, that is three calls, before Read
  // returns 0.
  for (int64_t n; (n = file->Read(buffer, sizeof buffer)) > 0; ++calls) {
    content.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(content, Pattern(10000));
  EXPECT_EQ(calls, 3);
  // Reading again after the end keeps returning 0.
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 0);

  // Assigning through &file replaces the previous InputFile. The lookup ignores case.
  ASSERT_EQ(platform_->OpenForRead(At(u"A.TXT"), &file), IoStatus::kOk);
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "alpha");
}

TEST_F(WindowsPlatformTest, OpenForReadTellsMissingFromUnreadable) {
  struct Case {
    std::u16string path;
    IoStatus status;
  };
  // Missing files or parents are reported as kNotFound. A directory, written with or without a
  // trailing separator, and the NUL device are kFailed. The out-pointer stays null in every case.
  const Case cases[] = {
      {At(u"missing"), IoStatus::kNotFound}, {At(u"missing\\a.txt"), IoStatus::kNotFound},
      {At(u""), IoStatus::kFailed},  // the directory, with a trailing separator
      {At(u"sub"), IoStatus::kFailed},       {u"NUL", IoStatus::kFailed},
  };
  for (const Case& c : cases) {
    std::unique_ptr<InputFile> file;
    EXPECT_EQ(platform_->OpenForRead(c.path, &file), c.status) << Utf8(c.path);
    EXPECT_EQ(file, nullptr) << Utf8(c.path);
  }
}

TEST_F(WindowsPlatformTest, OpenForReplaceRefusesDirectoriesAndWritesDevicesInPlace) {
  // Directories, a path whose parent is missing, and the empty path are refused.
  for (const std::u16string& path :
       {At(u"sub"), At(u"sub\\"), At(u"missing\\x.log"), std::u16string()}) {
    std::unique_ptr<OutputFile> file;
    EXPECT_EQ(platform_->OpenForReplace(path, &file), IoStatus::kFailed) << Utf8(path);
    EXPECT_EQ(file, nullptr);
  }
  // The refused call left the directory in place.
  EXPECT_TRUE(fs::is_directory(root_ / "sub"));

  std::unique_ptr<OutputFile> file;
  // The NUL device is written in place. An empty Litter shows that no ".orvane-" file was left in
  // the root.
  ASSERT_EQ(platform_->OpenForReplace(u"NUL", &file), IoStatus::kOk);
  EXPECT_TRUE(file->Write("discarded", 9));
  EXPECT_TRUE(file->Commit());
  EXPECT_TRUE(Litter().empty());
}

TEST_F(WindowsPlatformTest, OpenForReplaceWorksWhereTheTempNameIsTooLong) {
  // The target fits kPathLimit, the name of the new file beside it does not.
  const std::u16string base = U16(root_) + u"\\";
  // The directory name is padded with 'd' so the directory path totals 240 units.
  const std::u16string directory = base + std::u16string(240 - base.size(), u'd');
  const std::u16string target = directory + u"\\out.log";
  // The target is 240 + 8 = 248 units, under the limit.
  ASSERT_LT(target.size(), kPathLimit);
  // 240 + 21 = 261 units, at or over the limit of 260.
  ASSERT_GE(directory.size() + 21, kPathLimit);
  ASSERT_TRUE(::CreateDirectoryW(Wide(u"\\\\?\\" + directory).c_str(), nullptr));
  std::unique_ptr<OutputFile> file;
  ASSERT_EQ(platform_->OpenForReplace(target, &file), IoStatus::kOk);
  ASSERT_TRUE(file->Write("long", 4));
  ASSERT_TRUE(file->Commit());
  std::unique_ptr<InputFile> input;
  ASSERT_EQ(platform_->OpenForRead(target, &input), IoStatus::kOk);
  // Replacing and then reading back the 4 bytes shows that the long directory did not stop the
  // replacement.
  EXPECT_EQ(input->Size(), 4);
}

TEST_F(WindowsPlatformTest, OpenForReplaceReplacesTheFileALinkLeadsTo) {
  if (!MakeLink(root_ / "link.log", root_ / "sub" / "inner.dat", false)) {
    GTEST_SKIP() << "the system cannot make symbolic links here";
  }
  std::unique_ptr<OutputFile> file;
  ASSERT_EQ(platform_->OpenForReplace(At(u"link.log"), &file), IoStatus::kOk);
  ASSERT_TRUE(file->Write("through", 7));
  ASSERT_TRUE(file->Commit());
  // The link survives as a link, and its target holds the new bytes.
  EXPECT_TRUE(fs::is_symlink(root_ / "link.log"));
  EXPECT_EQ(ReadBytes(root_ / "sub" / "inner.dat"), "through");
}

TEST_F(WindowsPlatformTest, SameFileComparesIdentityNotSpelling) {
  // Different spellings of one file match: a different case, or a ".." detour.
  EXPECT_TRUE(platform_->SameFile(At(u"a.txt"), At(u"A.TXT")));
  EXPECT_TRUE(platform_->SameFile(At(u"sub\\..\\a.txt"), At(u"a.txt")));
  EXPECT_FALSE(platform_->SameFile(At(u"a.txt"), At(u"big.bin")));
  EXPECT_FALSE(platform_->SameFile(At(u"a.txt"), At(u"missing")));
  // A missing path never matches, not even itself.
  EXPECT_FALSE(platform_->SameFile(At(u"missing"), At(u"missing")));
  // A hard link is checked only where the file system can make one. It shares a.txt's identity
  // under another name.
  if (::CreateHardLinkW((root_ / "hard.txt").c_str(), (root_ / "a.txt").c_str(), nullptr)) {
    EXPECT_TRUE(platform_->SameFile(At(u"hard.txt"), At(u"a.txt")));
  }
}

TEST_F(WindowsPlatformTest, WriteStdoutPassesBytesToAFileUnchanged) {
  const fs::path out = root_ / "stdout.txt";
  // The standard output handle is saved so it can be restored after being pointed at the file.
  const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE file = ::CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, file);
  // Read while output goes to the file, so the result describes the file, not the console.
  const bool terminal = platform_->StdoutIsTerminal();
  // UTF-8, a sequence cut between two calls, and a byte outside UTF-8.
  platform_->WriteStdout("caf\xC3");
  // C3 ends the first call and A9 completes it in this one. FF is not valid UTF-8 and must still
  // reach the file unchanged.
  platform_->WriteStdout("\xA9 \xF0\x9F\x98\x80 \xFF\n");
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  ::CloseHandle(file);
  EXPECT_FALSE(terminal);
  EXPECT_EQ(ReadBytes(out), "caf\xC3\xA9 \xF0\x9F\x98\x80 \xFF\n");
}

// Needs standard output to be a console (under Wine: run from a terminal, or
// through `script`).
TEST_F(WindowsPlatformTest, WriteStdoutShowsEveryCharacterOnAConsole) {
  // GetConsoleMode fails on a handle that is not a console, so the test is skipped there.
  const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode;
  if (!::GetConsoleMode(out, &mode)) GTEST_SKIP() << "standard output is not a console";
  EXPECT_TRUE(platform_->StdoutIsTerminal());
  // A sequence cut between two calls, a byte outside UTF-8 and a character
  // beyond the Basic Multilingual Plane.
  platform_->WriteStdout("\r\ncaf\xC3");
  platform_->WriteStdout("\xA9 \xE2\x82\xAC\xFFz\xF0\x9F\x98\x80.");
  CONSOLE_SCREEN_BUFFER_INFO info;
  ASSERT_TRUE(::GetConsoleScreenBufferInfo(out, &info));
  // 11 UTF-16 units: "caf", é, a space, €, U+FFFD for the FF byte, z, two units for the emoji, and
  // ".".
  wchar_t shown[11] = {};
  DWORD count = 0;
  ASSERT_TRUE(
      ::ReadConsoleOutputCharacterW(out, shown, 11, COORD{0, info.dwCursorPosition.Y}, &count));
  // Ends the line only after the read, so the row just read is the one holding the text.
  platform_->WriteStdout("\r\n");
  // The split C3|A9 must show as é, and the FF byte as U+FFFD, encoded EF BF BD.
  EXPECT_EQ(Utf8(U16(std::wstring(shown, count))),
            "caf\xC3\xA9 \xE2\x82\xAC\xEF\xBF\xBDz\xF0\x9F\x98\x80.");
}

}  // namespace
}  // namespace orvane
