// What a walk looks at on POSIX, and so what it judges: links whose target
// is out of reach, rows under a linked folder the walk does not enter,
// folder names holding "*" or "?", paths longer in bytes than the system
// takes whole, and pseudo files of /proc and /sys.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "support/utf.h"
#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::AfterCounter;
using testing::LogLine;
using testing::RunProgram;
using testing::RunResult;
using testing::Sha3Hex;
using testing::TempDir;
using testing::Utf16Log;

const std::string kOldDigest(128, 'e');

struct Row {
  std::string checksum;
  long long length = -1;
};

// The rows of a log, or of a hash list printed after the counter.
std::map<std::string, Row> Rows(const std::string& text, bool* duplicates = nullptr) {
  std::map<std::string, Row> rows;
  if (duplicates) *duplicates = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab1 != 128 || tab2 == std::string::npos) continue;
    const std::string path = line.substr(tab2 + 1);
    if (duplicates && rows.count(path)) *duplicates = true;
    rows[path] = {line.substr(0, tab1), std::stoll(line.substr(tab1 + 1, tab2 - tab1 - 1))};
  }
  return rows;
}

std::map<std::string, Row> LogRows(const TempDir& dir, const std::string& log,
                                   bool* duplicates = nullptr) {
  return Rows(testing::LogText(dir.Read(log)), duplicates);
}

std::string Report(const std::string& title, const std::vector<std::string>& paths) {
  std::string text = "\n\n----- " + title + ": " + std::to_string(paths.size()) + " -----\n";
  for (const std::string& p : paths) text += p + "\n";
  return text;
}

// A link whose target exists but is out of the user's reach is a file that
// cannot be read: named, its old line kept. A link that leads nowhere names
// no file: skipped in silence, its old line judged.
TEST(WalkPosixTest, LinkToUnreachableTargetIsUnreadable) {
  TempDir dir;
  dir.Write("private/file", "secret");
  ASSERT_EQ(::chmod((dir / "private").c_str(), 0700), 0);
  dir.Symlink("../private/file", "t/link");
  dir.Symlink("../nowhere", "t/dangling");
  dir.Write("t/open", "open");
  dir.MakeDir("out");
  ASSERT_EQ(::chmod((dir / "out").c_str(), 0777), 0);
  dir.Write("old.log", Utf16Log(LogLine(kOldDigest, 1, dir / "t/dangling") +
                                LogLine(kOldDigest, 2, dir / "t/link") +
                                LogLine(kOldDigest, 3, dir / "t/open")));
  for (const std::string& arg : {dir / "t", dir / "t/*"}) {
    const RunResult run = RunProgram({"-inputfile=" + (dir / "old.log"),
                                      "-outputfile=" + (dir / "out/new.log"), "-showdeleted", arg},
                                     {.unprivileged = true});
    EXPECT_EQ(run.err, "Unable to read \"" + (dir / "t/link") + "\"\n") << arg;
    EXPECT_EQ(AfterCounter(run.out), Report("Deleted Files", {dir / "t/dangling"})) << arg;
    const auto rows = LogRows(dir, "out/new.log");
    EXPECT_EQ(rows.count(dir / "t/dangling"), 0u) << arg;
    EXPECT_EQ(rows.at(dir / "t/link").checksum, kOldDigest) << arg;
    EXPECT_EQ(rows.at(dir / "t/link").length, 2) << arg;
    EXPECT_EQ(rows.at(dir / "t/open").checksum, Sha3Hex("open")) << arg;
  }
}

// A linked folder is entered only when an argument names it. A walk that
// meets it does not enter it, so the rows below it stay as they were.
TEST(WalkPosixTest, RowsUnderALinkedFolderAreCarried) {
  TempDir dir;
  dir.Write("real/x", "x");
  dir.Write("tree/own", "own");
  dir.Symlink("../real", "tree/linkdir");
  const std::string log = dir / "master.log";
  RunProgram({"-outputfile=" + log, "-subdirs", dir / "tree/linkdir"});
  const std::string x_line = LogLine(Sha3Hex("x"), 1, dir / "tree/linkdir/x");
  ASSERT_EQ(testing::LogText(dir.Read("master.log")), x_line);
  for (const std::string& arg : {dir / "tree", dir / "tree/", dir / "tree/*"}) {
    const RunResult run = RunProgram(
        {"-inputfile=" + log, "-outputfile=" + log, "-subdirs", "-showdeleted", "-shownew", arg});
    EXPECT_EQ(run.err, "") << arg;
    EXPECT_NE(run.out.find(Report("Deleted Files", {})), std::string::npos) << arg << run.out;
    const std::string log_text = testing::LogText(dir.Read("master.log"));
    EXPECT_EQ(log_text, x_line + LogLine(Sha3Hex("own"), 3, dir / "tree/own")) << arg;
  }
}

// "*" and "?" in a folder's name are ordinary characters on POSIX, also in
// the current folder's path: the run judges the rows it hashes, so a changed
// file gets no second row, a deleted one is reported, and nothing becomes a
// double of itself.
TEST(WalkPosixTest, WildcardCharactersInFolderNames) {
  TempDir dir;
  dir.Write("T/a?b/f1", "f1");
  dir.Write("T/a?b/f2", "f2");
  dir.Write("T/x*y/g.txt", "g");
  dir.Write("T/x*y/sub/h.txt", "h");
  dir.Write("T/axb/decoy", "decoy");
  const std::string log = dir / "master.log";
  // From inside "a?b": "./" is that folder, "../x*y/" the other.
  const auto run = [&](std::vector<std::string> options) {
    options.insert(options.begin(), {"-outputfile=" + log, "-subdirs"});
    options.push_back("./");
    options.push_back("../x*y/");
    return RunProgram(options, {.cwd = dir / "T/a?b"});
  };
  run({});
  bool duplicates = true;
  EXPECT_EQ(LogRows(dir, "master.log", &duplicates).size(), 4u);

  dir.Write("T/a?b/f1", "f1 changed");
  dir.Remove("T/a?b/f2");
  dir.Write("T/x*y/g.txt", "g changed");
  dir.Remove("T/x*y/sub/h.txt");
  const RunResult second = run({"-inputfile=" + log, "-showdeleted", "-showchanged"});
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(AfterCounter(second.out),
            Report("Deleted Files", {dir / "T/a?b/f2", dir / "T/x*y/sub/h.txt"}) +
                Report("Changed Files", {dir / "T/a?b/f1", dir / "T/x*y/g.txt"}));
  auto rows = LogRows(dir, "master.log", &duplicates);
  EXPECT_FALSE(duplicates);
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows.at(dir / "T/a?b/f1").checksum, Sha3Hex("f1 changed"));
  EXPECT_EQ(rows.at(dir / "T/x*y/g.txt").checksum, Sha3Hex("g changed"));

  const RunResult third = run({"-inputfile=" + log, "-showdouble", "-showdeleted"});
  EXPECT_EQ(AfterCounter(third.out), Report("Deleted Files", {}) + Report("Double Files", {}));
  rows = LogRows(dir, "master.log", &duplicates);
  EXPECT_FALSE(duplicates);
  EXPECT_EQ(rows.size(), 2u);
}

// Removes what `name` in the folder open as `parent` holds, one level at a
// time, relative to the level above: the whole path may be longer than the
// system takes.
void RemoveTreeAt(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) {
    ::unlinkat(parent, name.c_str(), 0);
    return;
  }
  std::vector<std::string> names;
  if (DIR* d = ::fdopendir(::dup(fd))) {
    while (const dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  for (const std::string& n : names) RemoveTreeAt(fd, n);
  ::close(fd);
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

void WriteAt(int dir, const std::string& name, const std::string& content) {
  const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  ::close(fd);
}

// The program's limit counts UTF-16 units, the system's whole-path limit
// bytes: a tree of CJK names whose paths take three bytes a character is
// read whole, though its paths are longer than 4096 bytes.
TEST(WalkPosixTest, PathsLongerInBytesThanTheSystemTakes) {
  TempDir dir;
  // Gone before the folder is, which could not remove it whole.
  struct RemoveTree {
    const TempDir& dir;
    ~RemoveTree() {
      const int top = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
      RemoveTreeAt(top, "t");
      ::close(top);
    }
  } remove_tree{dir};
  std::string component;
  for (int i = 0; i < 80; ++i) component += "\xe6\xbc\xa2";  // U+6F22, 3 bytes, 1 unit
  dir.MakeDir("t");
  std::string path = dir / "t";
  std::string mid;
  int level = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(level, 0);
  for (int depth = 1; depth <= 18; ++depth) {
    ASSERT_EQ(::mkdirat(level, component.c_str(), 0755), 0);
    const int next = ::openat(level, component.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(level);
    level = next;
    path += "/" + component;
    if (depth == 9) {
      WriteAt(level, "mid.txt", "middle");
      mid = path + "/mid.txt";
    }
  }
  WriteAt(level, "deep.txt", "deep");
  const std::string deep = path + "/deep.txt";
  ASSERT_GT(deep.size(), 4096u);
  ASSERT_LT(deep.size() / 3 + 100, 4095u);  // far under the limit in units

  const std::string log = dir / "long.log";
  const RunResult first = RunProgram({"-outputfile=" + log, "-subdirs", dir / "t"});
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(testing::LogText(dir.Read("long.log")),
            LogLine(Sha3Hex("middle"), 6, mid) + LogLine(Sha3Hex("deep"), 4, deep));

  WriteAt(level, "deep.txt", "deeper");
  const RunResult second = RunProgram(
      {"-inputfile=" + log, "-outputfile=" + log, "-subdirs", "-showchanged", dir / "t"});
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(AfterCounter(second.out), Report("Changed Files", {deep}));

  // Named whole on the command line, and by a pattern.
  for (const std::string& arg : {deep, path + "/d*.txt"}) {
    const RunResult named = RunProgram({arg});
    EXPECT_EQ(named.err, "") << arg.size();
    EXPECT_EQ(AfterCounter(named.out), Sha3Hex("deeper") + "\t6\t" + deep + "\n") << arg.size();
  }
  ::close(level);
}

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// Files of /proc and /sys report a size that is not their length (0 for
// megabytes, 4096 for a few bytes): each is digested whole, with the length
// read. Files whose content moved during the test are left out.
TEST(WalkPosixTest, RealPseudoFiles) {
  int checked = 0;
  for (const std::string path :
       {"/proc/kallsyms", "/proc/filesystems", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
    const std::string before = ReadWhole(path);
    if (before.empty()) continue;
    const RunResult run = RunProgram({path});
    if (ReadWhole(path) != before) continue;
    EXPECT_EQ(run.err, "") << path;
    EXPECT_EQ(AfterCounter(run.out),
              Sha3Hex(before) + "\t" + std::to_string(before.size()) + "\t" + path + "\n")
        << path;
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no pseudo file with steady content here";
}

// A real mount point inside the tree: with -onefilesystem the descent does
// not enter it and its old lines are carried; without, it is walked.
TEST(WalkPosixTest, OneFileSystemAtARealMountPoint) {
  TempDir dir;
  dir.Write("t/a", "a");
  dir.MakeDir("t/mnt");
  const std::string mount = "mount -t tmpfs orvane-test '" + (dir / "t/mnt") + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) {
    GTEST_SKIP() << "this process may not mount a tmpfs; the fake-device test covers the rule";
  }
  dir.Write("t/mnt/b", "b");
  dir.Write("old.log", Utf16Log(LogLine(kOldDigest, 1, dir / "t/mnt/gone")));
  const RunResult staying =
      RunProgram({"-inputfile=" + (dir / "old.log"), "-outputfile=" + (dir / "one.log"), "-subdirs",
                  "-onefilesystem", "-showdeleted", dir / "t"});
  const RunResult crossing =
      RunProgram({"-inputfile=" + (dir / "old.log"), "-outputfile=" + (dir / "all.log"), "-subdirs",
                  "-showdeleted", dir / "t"});
  const std::string unmount = "umount '" + (dir / "t/mnt") + "'";
  ASSERT_EQ(std::system(unmount.c_str()), 0);
  EXPECT_EQ(AfterCounter(staying.out), Report("Deleted Files", {}));
  const std::map<std::string, Row> one = LogRows(dir, "one.log");
  EXPECT_EQ(one.size(), 2u);
  EXPECT_EQ(one.count(dir / "t/a"), 1u);
  EXPECT_EQ(one.at(dir / "t/mnt/gone").checksum, kOldDigest);
  EXPECT_EQ(AfterCounter(crossing.out), Report("Deleted Files", {dir / "t/mnt/gone"}));
  const std::map<std::string, Row> all = LogRows(dir, "all.log");
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at(dir / "t/mnt/b").checksum, Sha3Hex("b"));
}

// A folder hint given with the parent's identity (a walk that keeps to one
// file system) leaves a folder on another file system alone: it is not
// listed, as its access time shows; without it, the hint lists it.
TEST(WalkPosixTest, FolderHintsKeepToTheParentsFileSystem) {
  TempDir dir;
  dir.MakeDir("t/mnt");
  const std::string mount = "mount -t tmpfs orvane-test '" + (dir / "t/mnt") + "' 2>/dev/null";
  if (std::system(mount.c_str()) != 0) {
    GTEST_SKIP() << "this process may not mount a tmpfs";
  }
  const std::unique_ptr<Platform> platform = MakeSystemPlatform();
  const std::u16string folder = DecodeUtf8(dir / "t/mnt");
  const auto accessed = [&] {
    struct stat st {};
    EXPECT_EQ(::stat((dir / "t/mnt").c_str(), &st), 0);
    return std::pair(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  };
  FileId parent;
  ASSERT_TRUE(platform->Identify(DecodeUtf8(dir / "t"), &parent));
  const auto before = accessed();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  platform->HintWillList(folder, parent);
  const auto after_kept_out = accessed();
  platform->HintWillList(folder, FileId{});
  const auto after_listed = accessed();
  const std::string unmount = "umount '" + (dir / "t/mnt") + "'";
  ASSERT_EQ(std::system(unmount.c_str()), 0);
  EXPECT_EQ(after_kept_out, before);
  if (after_listed == before)
    GTEST_SKIP() << "listing a folder does not change its access time here";
}

}  // namespace
}  // namespace orvane
