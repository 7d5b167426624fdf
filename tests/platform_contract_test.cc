// The promises of the operating-system layer (platform/platform.h) that hold
// on every system, checked against the real layer of the system the tests are
// built for, on a small tree made afresh for each test. What only one system
// promises (letter case, devices, links, names that are bytes) is tested
// beside its layer: windows_platform_test.cc and the POSIX tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/forwarding_platform.h"
#include "platform/platform.h"
#include "support/utf.h"
#include "tests/test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

std::string Utf8(std::u16string_view text) { return EncodeUtf8(text); }

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) % 251);
  return bytes;
}

// A path of the test's (UTF-8) as the standard library takes it.
fs::path Fs(const std::string& utf8) {
  return fs::path(reinterpret_cast<const char8_t*>(utf8.c_str()));
}

// Sets the process's current directory for one scope.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path) : saved_(fs::current_path()) {
    fs::current_path(Fs(path));
  }
  ~CurrentDirectory() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

class PlatformContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_ = MakeSystemPlatform();
    ASSERT_NE(platform_, nullptr);
    dir_.Write("a.txt", "alpha");
    dir_.Write("Big.Bin", Pattern(10000));
    dir_.Write("sub/inner.dat", "x");
  }

  // `relative` (written with "/") below the fixture, as the platform takes it.
  std::u16string At(const std::string& relative) const { return DecodeUtf8(dir_ / relative); }
  std::u16string Root() const { return DecodeUtf8(dir_.path()); }

  // Every entry a search or a listing yields, by name.
  static std::map<std::u16string, DirEntry> Drain(DirSearch& search) {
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

  // The whole content of a file as read through the platform, in reads of
  // `piece` bytes; "<not opened>" when it cannot be opened.
  std::string ReadAll(const std::u16string& path, std::size_t piece = 4096) const {
    std::unique_ptr<InputFile> file;
    if (platform_->OpenForRead(path, &file) != IoStatus::kOk) return "<not opened>";
    std::string content;
    std::vector<char> buffer(piece);
    for (int64_t n; (n = file->Read(buffer.data(), buffer.size())) > 0;) {
      content.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return content;
  }

  // The names of the entries in the fixture's root that a replacement left.
  std::vector<std::u16string> Litter() const {
    std::vector<std::u16string> names;
    for (const auto& item : fs::directory_iterator(Fs(dir_.path()))) {
      const std::u8string utf8 = item.path().filename().u8string();
      const std::u16string name =
          DecodeUtf8(std::string(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
      if (name.find(u".orvane-") != std::u16string::npos) names.push_back(name);
    }
    return names;
  }

  TempDir dir_;
  std::unique_ptr<Platform> platform_;
};

TEST_F(PlatformContractTest, AMadeFileIsListedWithItsSize) {
  dir_.Write("new.log", "twelve bytes");
  std::unique_ptr<DirSearch> listing;
  ASSERT_EQ(platform_->ListDirectory(Root(), &listing), IoStatus::kOk);
  ASSERT_NE(listing, nullptr);
  const auto entries = Drain(*listing);
  EXPECT_EQ(Names(entries),
            (std::set<std::u16string>{u".", u"..", u"a.txt", u"Big.Bin", u"sub", u"new.log"}));
  EXPECT_EQ(entries.at(u"sub").kind, EntryKind::kDirectory);
  // A listing may leave a file's size to be taken when it is opened.
  for (const auto& [name, size] :
       std::map<std::u16string, int64_t>{{u"new.log", 12}, {u"Big.Bin", 10000}, {u"a.txt", 5}}) {
    EXPECT_EQ(entries.at(name).kind, EntryKind::kFile) << Utf8(name);
    if (entries.at(name).size != -1) {
      EXPECT_EQ(entries.at(name).size, size) << Utf8(name);
    }
    std::unique_ptr<InputFile> file;
    ASSERT_EQ(platform_->OpenForRead(At(Utf8(name)), &file), IoStatus::kOk) << Utf8(name);
    EXPECT_EQ(file->Size(), size) << Utf8(name);
  }
}

TEST_F(PlatformContractTest, StartSearchYieldsTheNamedEntryOrTheMatches) {
  struct Case {
    std::string relative;
    std::u16string_view name;
    EntryKind kind;
    int64_t size;
  };
  for (const Case& c : {Case{"a.txt", u"a.txt", EntryKind::kFile, 5},
                        Case{"Big.Bin", u"Big.Bin", EntryKind::kFile, 10000},
                        Case{"sub", u"sub", EntryKind::kDirectory, 0},
                        Case{"sub/inner.dat", u"inner.dat", EntryKind::kFile, 1}}) {
    std::unique_ptr<DirSearch> search = platform_->StartSearch(At(c.relative));
    ASSERT_NE(search, nullptr) << c.relative;
    DirEntry entry;
    ASSERT_TRUE(search->Next(&entry)) << c.relative;
    EXPECT_EQ(Utf8(entry.name), Utf8(c.name));
    EXPECT_EQ(entry.kind, c.kind) << c.relative;
    if (c.kind == EntryKind::kFile) {
      EXPECT_EQ(entry.size, c.size) << c.relative;
    }
    EXPECT_FALSE(search->Next(&entry)) << c.relative;
  }

  std::unique_ptr<DirSearch> search = platform_->StartSearch(At("*"));
  ASSERT_NE(search, nullptr);
  const auto entries = Drain(*search);
  EXPECT_EQ(Names(entries), (std::set<std::u16string>{u".", u"..", u"a.txt", u"Big.Bin", u"sub"}));
  EXPECT_EQ(entries.at(u"a.txt").kind, EntryKind::kFile);
  EXPECT_EQ(entries.at(u"sub").kind, EntryKind::kDirectory);

  search = platform_->StartSearch(At("sub/*.dat"));
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(Names(Drain(*search)), (std::set<std::u16string>{u"inner.dat"}));
}

TEST_F(PlatformContractTest, StartSearchFindsNothingForSeparatorsAndMissingPaths) {
  const std::u16string nothing[] = {
      u"", At("sub/"), At("missing"), At("missing/a.txt"), At("*.none"), At("mis*/a.txt"),
  };
  for (const std::u16string& path : nothing) {
    EXPECT_EQ(platform_->StartSearch(path), nullptr) << Utf8(path);
  }
}

// The matcher stands in for the system when old log rows are judged: for
// every pattern it must pick exactly the names that a search yields.
TEST_F(PlatformContractTest, MatchesPatternAgreesWithTheSystemSearch) {
  // On Windows "report.docx" and "AB.TXT~" have short names ending in ".DOC"
  // and ".TXT", which the system's own search also matches.
  for (const char* name : {"foo", "foo.txt", "FILE.TXT", "x.tx.bak", "ab", ".hidden", "a.b.c",
                           "report.docx", "AB.TXT~"}) {
    dir_.Write(name, "");
  }
  std::unique_ptr<DirSearch> all = platform_->StartSearch(At("*"));
  ASSERT_NE(all, nullptr);
  const std::set<std::u16string> everything = Names(Drain(*all));
  for (const std::string pattern : {"*", "*.*", "*.txt", "foo.*", "F*", "?b", ".*", "*.T?T", "*B*",
                                    "a.*.c", "*.doc", "*~*", "REPO*"}) {
    std::set<std::u16string> expected;
    for (const std::u16string& name : everything) {
      if (platform_->MatchesPattern(DecodeUtf8(pattern), name)) expected.insert(name);
    }
    std::set<std::u16string> found;
    if (std::unique_ptr<DirSearch> search = platform_->StartSearch(At(pattern))) {
      found = Names(Drain(*search));
    }
    EXPECT_EQ(found, expected) << pattern;
  }
}

TEST_F(PlatformContractTest, ReadingAFileGivesItsBytesAndSize) {
  const std::string big = Pattern(10000);
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                  std::size_t{10000}, std::size_t{1} << 20}) {
    EXPECT_EQ(ReadAll(At("Big.Bin"), piece), big) << piece;
  }
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(platform_->OpenForRead(At("Big.Bin"), &file), IoStatus::kOk);
  EXPECT_EQ(file->Size(), 10000);
  std::vector<char> buffer(20000);
  int64_t total = 0;
  for (int64_t n; (n = file->Read(buffer.data(), buffer.size())) > 0;) total += n;
  EXPECT_EQ(total, 10000);
  EXPECT_EQ(file->Read(buffer.data(), buffer.size()), 0);  // the end stays the end
  EXPECT_TRUE(file->Unchanged());

  dir_.Write("empty", "");
  ASSERT_EQ(platform_->OpenForRead(At("empty"), &file), IoStatus::kOk);
  EXPECT_EQ(file->Read(buffer.data(), buffer.size()), 0);
  EXPECT_TRUE(file->Unchanged());
}

TEST_F(PlatformContractTest, MissingPathsAreToldFromFailures) {
  struct Case {
    std::u16string path;
    IoStatus status;
  };
  for (const Case& c :
       {Case{At("missing"), IoStatus::kNotFound}, Case{At("missing/a.txt"), IoStatus::kNotFound},
        Case{At("sub"), IoStatus::kFailed}}) {
    std::unique_ptr<InputFile> file;
    EXPECT_EQ(platform_->OpenForRead(c.path, &file), c.status) << Utf8(c.path);
    EXPECT_EQ(file, nullptr) << Utf8(c.path);
  }
  for (const std::u16string& gone : {At("missing"), At("missing/deeper"), At("a.txt")}) {
    std::unique_ptr<DirSearch> listing;
    EXPECT_EQ(platform_->ListDirectory(gone, &listing), IoStatus::kNotFound) << Utf8(gone);
    EXPECT_EQ(listing, nullptr) << Utf8(gone);
  }
  FileId id;
  EXPECT_FALSE(platform_->Identify(At("missing"), &id));
  EXPECT_FALSE(platform_->SameFile(At("missing"), At("missing")));
  EXPECT_FALSE(platform_->SameFile(At("a.txt"), At("missing")));
}

// A name as the user typed it reads the file it names, and the reading goes
// through OpenForRead, where a wrapping platform sees it (and can make it
// fail).
TEST_F(PlatformContractTest, OpenTypedForReadGoesThroughOpenForRead) {
  class Watching : public ForwardingPlatform {
   public:
    using ForwardingPlatform::ForwardingPlatform;
    IoStatus OpenForRead(WStringView path, std::unique_ptr<InputFile>* file) override {
      ++opens;
      if (fail) return IoStatus::kFailed;
      return ForwardingPlatform::OpenForRead(path, file);
    }
    int opens = 0;
    bool fail = false;
  };
  Watching watching(*platform_);
  const CurrentDirectory cwd(dir_.path());
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(watching.OpenTypedForRead(u"a.txt", &file), IoStatus::kOk);
  char buffer[16];
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "alpha");
  EXPECT_GE(watching.opens, 1);
  ASSERT_EQ(watching.OpenTypedForRead(At("sub/inner.dat"), &file), IoStatus::kOk);
  EXPECT_EQ(file->Size(), 1);
  file.reset();
  EXPECT_EQ(watching.OpenTypedForRead(u"missing.log", &file), IoStatus::kNotFound);
  EXPECT_EQ(file, nullptr);
  watching.fail = true;
  watching.opens = 0;
  EXPECT_EQ(watching.OpenTypedForRead(u"a.txt", &file), IoStatus::kFailed);
  EXPECT_EQ(watching.opens, 1);
  EXPECT_EQ(file, nullptr);
}

TEST_F(PlatformContractTest, IdentifyKnowsOneFileByTwoNames) {
  FileId direct, around, other;
  ASSERT_TRUE(platform_->Identify(At("a.txt"), &direct));
  ASSERT_TRUE(platform_->Identify(At("sub/../a.txt"), &around));
  ASSERT_TRUE(platform_->Identify(At("Big.Bin"), &other));
  EXPECT_TRUE(direct.known);
  EXPECT_EQ(direct, around);
  EXPECT_NE(direct, other);
  EXPECT_TRUE(platform_->SameFile(At("a.txt"), At("sub/../a.txt")));
  EXPECT_FALSE(platform_->SameFile(At("a.txt"), At("Big.Bin")));

  // The open file knows itself by the same identity.
  std::unique_ptr<InputFile> file;
  ASSERT_EQ(platform_->OpenForRead(At("a.txt"), &file), IoStatus::kOk);
  EXPECT_EQ(file->Identity(), direct);

  // A second name of the same file, where the file system has hard links.
  std::error_code error;
  fs::create_hard_link(Fs(dir_ / "a.txt"), Fs(dir_ / "hard.txt"), error);
  if (!error) {
    FileId hard;
    ASSERT_TRUE(platform_->Identify(At("hard.txt"), &hard));
    EXPECT_EQ(hard, direct);
    EXPECT_TRUE(platform_->SameFile(At("hard.txt"), At("a.txt")));
  }
}

TEST_F(PlatformContractTest, MakeAbsoluteAndSplitPathGoRoundTrip) {
  std::u16string root;
  ASSERT_TRUE(platform_->MakeAbsolute(Root(), &root));
  std::u16string absolute;
  ASSERT_TRUE(platform_->MakeAbsolute(root, &absolute));
  EXPECT_EQ(Utf8(absolute), Utf8(root));  // an absolute path is its own

  const std::u16string separator(1, kPathSeparator);
  {
    const CurrentDirectory cwd(dir_ / "sub");
    struct Case {
      std::u16string typed;
      std::u16string expected;
    };
    const Case cases[] = {
        {u"x.txt", root + separator + u"sub" + separator + u"x.txt"},
        {u"." + separator + u"x.txt", root + separator + u"sub" + separator + u"x.txt"},
        {u"..", root},
        {u".." + separator + u"a.txt", root + separator + u"a.txt"},
        {u"d" + separator + u".." + separator + u"e" + separator,
         root + separator + u"sub" + separator + u"e" + separator},
    };
    for (const Case& c : cases) {
      ASSERT_TRUE(platform_->MakeAbsolute(c.typed, &absolute)) << Utf8(c.typed);
      EXPECT_EQ(Utf8(absolute), Utf8(c.expected)) << Utf8(c.typed);
    }
  }

  const std::u16string file = root + separator + u"archive.tar.gz";
  const PathParts parts = platform_->SplitPath(file);
  EXPECT_EQ(parts.drive + parts.directory + parts.name + parts.extension, file);
  EXPECT_EQ(Utf8(parts.drive + parts.directory), Utf8(root + separator));
  EXPECT_EQ(Utf8(parts.name), "archive.tar");
  EXPECT_EQ(Utf8(parts.extension), ".gz");
  const PathParts folder = platform_->SplitPath(root + separator);
  EXPECT_EQ(Utf8(folder.drive + folder.directory), Utf8(root + separator));
  EXPECT_TRUE(folder.name.empty() && folder.extension.empty());

  std::u16string unchanged = u"unchanged";
  EXPECT_FALSE(platform_->MakeAbsolute(u"", &unchanged));
  EXPECT_FALSE(
      platform_->MakeAbsolute(root + separator + std::u16string(kPathLimit, u'n'), &unchanged));
  EXPECT_EQ(Utf8(unchanged), "unchanged");
}

TEST_F(PlatformContractTest, OpenForReplaceCommitsOrLeavesTheOldFile) {
  // Where the new file has a name before Commit, it is one of the run's own.
  const auto only_own_litter = [&] {
    for (const std::u16string& name : Litter()) {
      if (!IsOwnTempName(name)) return false;
    }
    return Litter().size() <= 1;
  };
  {
    std::unique_ptr<OutputFile> file;
    ASSERT_EQ(platform_->OpenForReplace(At("a.txt"), &file), IoStatus::kOk);
    ASSERT_TRUE(file->Write("new bytes", 9));
    EXPECT_EQ(dir_.Read("a.txt"), "alpha");  // nothing visible before Commit
    EXPECT_TRUE(only_own_litter());
    ASSERT_TRUE(file->Commit());
    EXPECT_FALSE(file->Commit());
  }
  EXPECT_EQ(dir_.Read("a.txt"), "new bytes");
  EXPECT_TRUE(Litter().empty());

  {
    std::unique_ptr<OutputFile> file;
    ASSERT_EQ(platform_->OpenForReplace(At("a.txt"), &file), IoStatus::kOk);
    ASSERT_TRUE(file->Write("abandoned", 9));
  }
  EXPECT_EQ(dir_.Read("a.txt"), "new bytes");
  EXPECT_TRUE(Litter().empty());

  // A new file, named relative to the current directory.
  {
    const CurrentDirectory cwd(dir_ / "sub");
    std::unique_ptr<OutputFile> file;
    ASSERT_EQ(platform_->OpenForReplace(u"new.log", &file), IoStatus::kOk);
    ASSERT_TRUE(file->Write("n", 1));
    ASSERT_TRUE(file->Commit());
  }
  EXPECT_EQ(dir_.Read("sub/new.log"), "n");
}

// The replacement is whole or not there: until Commit every open reads all
// of the old bytes, after it all of the new ones.
TEST_F(PlatformContractTest, OpenForReplaceSwapsTheWholeFileAtOnce) {
  const std::string replacement = Pattern(300000);
  std::unique_ptr<OutputFile> file;
  ASSERT_EQ(platform_->OpenForReplace(At("Big.Bin"), &file), IoStatus::kOk);
  for (std::size_t at = 0; at < replacement.size(); at += 65536) {
    ASSERT_TRUE(file->Write(replacement.data() + at,
                            std::min<std::size_t>(65536, replacement.size() - at)));
    EXPECT_EQ(ReadAll(At("Big.Bin")), Pattern(10000)) << at;
  }
  ASSERT_TRUE(file->Commit());
  EXPECT_EQ(ReadAll(At("Big.Bin")), replacement);
}

TEST_F(PlatformContractTest, OpenForReplaceRefusesDirectoriesAndMissingFolders) {
  for (const std::u16string& path :
       {At("sub"), At("sub/"), At("missing/x.log"), std::u16string()}) {
    std::unique_ptr<OutputFile> file;
    EXPECT_EQ(platform_->OpenForReplace(path, &file), IoStatus::kFailed) << Utf8(path);
    EXPECT_EQ(file, nullptr) << Utf8(path);
  }
  EXPECT_TRUE(fs::is_directory(Fs(dir_ / "sub")));
  EXPECT_TRUE(Litter().empty());
}

TEST_F(PlatformContractTest, LockLogIsOnePerLogAndNamesItsLockFile) {
  std::unique_ptr<LogLock> first, second, other;
  ASSERT_EQ(platform_->LockLog(At("m.log"), false, &first), LockStatus::kLocked);
  ASSERT_NE(first, nullptr);
  // The lock file is made beside the log, which need not exist, and is the
  // file the lock names.
  ASSERT_TRUE(dir_.Exists("m.log.lock"));
  FileId lock_file;
  ASSERT_TRUE(platform_->Identify(At("m.log.lock"), &lock_file));
  EXPECT_EQ(first->Identity(), lock_file);
  // Another log has a lock of its own.
  EXPECT_EQ(platform_->LockLog(At("sub/other.log"), false, &other), LockStatus::kLocked);
  EXPECT_EQ(platform_->LockLog(At("m.log"), false, &second), LockStatus::kBusy);
  EXPECT_EQ(second, nullptr);
  first.reset();
  EXPECT_EQ(platform_->LockLog(At("m.log"), true, &second), LockStatus::kLocked);
  EXPECT_TRUE(dir_.Exists("m.log.lock"));  // left in place
  // No lock file can be made in a folder that is not there.
  std::unique_ptr<LogLock> none;
  EXPECT_EQ(platform_->LockLog(At("missing/m.log"), false, &none), LockStatus::kNone);
  EXPECT_EQ(none, nullptr);
}

TEST_F(PlatformContractTest, TheClockNeverGoesBack) {
  uint64_t last = platform_->MonotonicMillis();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = platform_->MonotonicMillis();
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace
}  // namespace orvane
