// What a run leaves out: -exclude by name and by path, and -onefilesystem.
// What is left out is neither hashed nor entered, and its old lines are
// carried over unchanged, never reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/driver.h"
#include "platform/platform.h"
#include "support/utf.h"
#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::FakeFilesPlatform;
using testing::LogLine;
using testing::RunProgram;
using testing::RunResult;
using testing::Sha3Hex;
using testing::TempDir;
using testing::Utf16Log;

// 128 hex characters is the length of a SHA3-512 digest. Together with kOldLength, which no
// fixture's length matches, it marks a line that was carried over rather than hashed again.
const std::string kOldDigest(128, 'e');
// Chooses which expectations the letter-case case below uses.
constexpr bool kIgnoresCase = kPathCollation == Collation::kIgnoreCase;
constexpr long long kOldLength = 999;

// Checksum of each line of a log, by path.
std::map<std::string, std::string> LogChecksums(const std::string& bytes) {
  std::map<std::string, std::string> rows;
  std::istringstream lines(testing::LogText(bytes));
  for (std::string line; std::getline(lines, line);) {
    // Log lines may end in CRLF; without dropping the CR, the path key would keep it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The path is what follows the last tab and the checksum what precedes the first, so
    // "abc\t5\t/t/x" gives rows["/t/x"] = "abc". A path that appears twice keeps its later
    // checksum.
    rows[line.substr(line.rfind('\t') + 1)] = line.substr(0, line.find('\t'));
  }
  return rows;
}

// Mirrors the report's section format with the paths sorted; an empty list still gives the header,
// with count 0.
std::string Report(const std::string& title, std::vector<std::string> paths) {
  std::sort(paths.begin(), paths.end());
  std::string text = "\n\n----- " + title + ": " + std::to_string(paths.size()) + " -----\n";
  for (const std::string& path : paths) text += path + "\n";
  return text;
}

TEST(ExclusionTest, ExcludedEntriesAreSkippedAndTheirOldLinesCarried) {
  TempDir dir;
  const std::vector<std::string> present = {"a.txt", "b.o", "build/x.c", "src/keep.c",
                                            "src/cache/c.bin"};
  const std::vector<std::string> gone = {"build/removed.c", "data/gone.o", "gone.txt"};
  // Each file's content is its own relative name, so its expected digest is Sha3Hex of that name.
  for (const std::string& file : present) dir.Write("t/" + file, file);
  std::string old;
  // The old log lists present and gone files alike with the placeholder digest. Every present file
  // that is hashed then shows as changed, and every gone file that is looked at shows as deleted.
  for (const auto* list : {&present, &gone}) {
    for (const std::string& file : *list)
      old += LogLine(kOldDigest, kOldLength, dir / ("t/" + file));
  }
  const std::string cache = dir / "t/src/cache";
  const struct Case {
    const char* label;
    std::vector<std::string> excludes;
    std::string argument;             // relative to the fixture
    std::vector<std::string> hashed;  // the rest of the old lines is carried
    // In "the argument itself", excluding the argument leaves nothing hashed and nothing deleted,
    // so even build/removed.c keeps its old line.
    std::vector<std::string> deleted;
  } cases[] = {
      {"nothing excluded", {}, "t", present, gone},
      {"a pattern that matches nothing", {"nomatch*", "*/nowhere/*"}, "t", present, gone},
      {"files by name, the old line of a deleted one too",
       {"*.o"},
       "t",
       {"a.txt", "build/x.c", "src/keep.c", "src/cache/c.bin"},
       {"build/removed.c", "gone.txt"}},
      {"a folder by name, with old lines under it",
       {"build"},
       "t",
       {"a.txt", "b.o", "src/keep.c", "src/cache/c.bin"},
       {"data/gone.o", "gone.txt"}},
      {"a folder by a path with wildcards, * crossing separators",
       {"*/src/cach?"},
       "t",
       {"a.txt", "b.o", "build/x.c", "src/keep.c"},
       gone},
      {"a folder by its absolute path",
       {cache},
       "t",
       {"a.txt", "b.o", "build/x.c", "src/keep.c"},
       gone},
      {"an argument's child", {"cache"}, "t/src", {"src/keep.c"}, {}},
      {"the argument itself", {"build"}, "t/build", {}, {}},
      {"letter case as in the platform's own patterns",
       {"*.O"},
       "t",
       kIgnoresCase
           ? std::vector<std::string>{"a.txt", "build/x.c", "src/keep.c", "src/cache/c.bin"}
           : present,
       kIgnoresCase ? std::vector<std::string>{"build/removed.c", "gone.txt"} : gone},
      {"several at once", {"*.o", "build", "*/cache"}, "t", {"a.txt", "src/keep.c"}, {"gone.txt"}},
  };
  for (const Case& c : cases) {
    dir.Write("old.log", Utf16Log(old));
    std::vector<std::string> args = {"-inputfile=" + (dir / "old.log"),
                                     "-outputfile=" + (dir / "new.log"), "-subdirs", "-showdeleted",
                                     "-showchanged"};
    for (const std::string& pattern : c.excludes) args.push_back("-exclude=" + pattern);
    args.push_back(dir / c.argument);
    const RunResult run = RunProgram(args);
    EXPECT_EQ(run.exit_code, 0) << c.label << run.err;
    EXPECT_EQ(run.err, "") << c.label;
    std::vector<std::string> deleted;
    std::vector<std::string> changed;
    for (const std::string& file : c.deleted) deleted.push_back(dir / ("t/" + file));
    for (const std::string& file : c.hashed) changed.push_back(dir / ("t/" + file));
    // Deleted Files comes before Changed Files. Every hashed file is reported as changed, because
    // its real digest differs from the placeholder.
    EXPECT_EQ(testing::AfterCounter(run.out),
              Report("Deleted Files", deleted) + Report("Changed Files", changed))
        << c.label;
    // Starts from every old line carried as it was, drops the deleted ones, then overwrites the
    // hashed ones with their real digests.
    std::map<std::string, std::string> expected;
    for (const auto* list : {&present, &gone}) {
      for (const std::string& file : *list) expected[dir / ("t/" + file)] = kOldDigest;
    }
    for (const std::string& file : c.deleted) expected.erase(dir / ("t/" + file));
    for (const std::string& file : c.hashed) expected[dir / ("t/" + file)] = Sha3Hex(file);
    EXPECT_EQ(LogChecksums(dir.Read("new.log")), expected) << c.label;
  }
}

// Reports a different file system for chosen folders, as a mount point
// inside the tree would.
class MountsPlatform : public FakeFilesPlatform {
 public:
  // Paths of folders that Identify reports as lying on another file system.
  std::vector<std::u16string> mounts;
  bool Identify(WStringView path, FileId* id) override {
    // A failed lookup by the base platform is passed on unchanged.
    if (!FakeFilesPlatform::Identify(path, id)) return false;
    for (const std::u16string& mount : mounts) {
      // The prefix must end at a separator or at the end of the path, so "t/mnt" covers
      // "t/mnt/deep" but not "t/mntx".
      if (path.size() >= mount.size() && path.substr(0, mount.size()) == mount &&
          (path.size() == mount.size() || path[mount.size()] == testing::kSeparator)) {
        // Each matching mount shifts the device by 1000, so a path under two nested mounts is
        // shifted by 2000.
        id->device += 1000;
      }
    }
    return true;
  }
};

TEST(ExclusionTest, OneFileSystemStaysOffOtherFileSystems) {
  TempDir dir;
  for (const char* file : {"t/a", "t/mnt/b", "t/mnt/deep/c", "t/sub/d"}) dir.Write(file, file);
  // One line under the mount has a file behind it and one does not, so the report shows whether
  // the mount was looked at.
  const std::string old = LogLine(kOldDigest, kOldLength, dir / "t/mnt/b") +
                          LogLine(kOldDigest, kOldLength, dir / "t/mnt/gone");
  const struct Case {
    const char* label;
    std::string argument;
    bool one_file_system;
    std::vector<std::string> hashed;
  } cases[] = {
      {"without the option every folder is entered",
       "t",
       false,
       {"t/a", "t/mnt/b", "t/mnt/deep/c", "t/sub/d"}},
      {"the descent stays on the argument's file system", "t", true, {"t/a", "t/sub/d"}},
      {"a root's search too", "t/", true, {"t/a", "t/sub/d"}},
      {"an argument may be on any file system", "t/mnt", true, {"t/mnt/b", "t/mnt/deep/c"}},
  };
  for (const Case& c : cases) {
    dir.Write("old.log", Utf16Log(old));
    MountsPlatform platform;
    platform.mounts = {DecodeUtf8(dir / "t/mnt")};
    std::vector<std::u16string> args = {u"orvane", DecodeUtf8("-inputfile=" + (dir / "old.log")),
                                        DecodeUtf8("-outputfile=" + (dir / "new.log")), u"-subdirs",
                                        u"-showdeleted"};
    // The option is spelled in mixed case; the expectations require it to work like the lower-case
    // form.
    if (c.one_file_system) args.push_back(u"-OneFileSystem");
    args.push_back(DecodeUtf8(dir / c.argument));
    // The driver runs in-process against the fake platform, which is what lets the mount be faked.
    EXPECT_EQ(RunOrvane(args, platform), 0) << c.label;
    std::map<std::string, std::string> expected;
    for (const std::string& file : c.hashed) expected[dir / file] = Sha3Hex(file);
    // What the run did not look at keeps its old line; what it looked at and
    // did not find is deleted.
    const bool looked_at_mount = !c.one_file_system || c.argument == "t/mnt";
    if (!looked_at_mount) {
      expected[dir / "t/mnt/b"] = kOldDigest;
      expected[dir / "t/mnt/gone"] = kOldDigest;
    }
    EXPECT_EQ(LogChecksums(dir.Read("new.log")), expected) << c.label;
    // platform.out holds what the run printed; only the Deleted Files section is expected, since
    // -showchanged is not given.
    EXPECT_EQ(testing::AfterCounter(platform.out),
              Report("Deleted Files", looked_at_mount ? std::vector<std::string>{dir / "t/mnt/gone"}
                                                      : std::vector<std::string>{}))
        << c.label;
  }
}

}  // namespace
}  // namespace orvane
