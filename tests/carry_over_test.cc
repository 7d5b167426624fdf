// One master log, updated part by part: which old lines a run refreshes,
// carries over unchanged, or drops.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::LogLine;
using testing::RunOptions;
using testing::RunProgram;
using testing::RunResult;
using testing::Sha3Hex;
using testing::TempDir;
using testing::Utf16Log;

const std::string kOldDigest(128, 'e');
constexpr long long kOldLength = 999;

struct LogRow {
  std::string checksum;
  long long length;
};

// The rows of a log file, and whether a path stood in it twice.
std::map<std::string, LogRow> ReadLogRows(const std::string& bytes, bool* duplicates = nullptr) {
  std::map<std::string, LogRow> rows;
  std::istringstream lines(testing::LogText(bytes));
  if (duplicates) *duplicates = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    const std::string path = line.substr(tab2 + 1);
    if (rows.count(path) && duplicates) *duplicates = true;
    rows[path] = {line.substr(0, tab1), std::stoll(line.substr(tab1 + 1, tab2 - tab1 - 1))};
  }
  return rows;
}

enum class Fate { kHashed, kCarried, kGone };

const char* FateName(Fate fate) {
  return fate == Fate::kHashed ? "hashed" : fate == Fate::kCarried ? "carried" : "gone";
}

// Files on disk, each holding its own relative path; the old log lists them
// (and a few that are gone) with a digest and a length no file has.
class ScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string file :
         {"a.txt", "a.txt.bak", "photos/a.jpg", "photos/notes.txt", "photos/sub/b.jpg",
          "photos/sub/deep/d.jpg", "photos/z.jpg/inner.txt", "photos 2014/c.jpg"}) {
      dir_.Write("root/" + file, file);
    }
  }

  std::string OldLog(const std::vector<std::string>& relative_paths) const {
    std::string text;
    for (const std::string& p : relative_paths) text += LogLine(kOldDigest, kOldLength, Root(p));
    return Utf16Log(text);
  }
  std::string Root(const std::string& relative) const { return dir_ / ("root/" + relative); }

  // Runs with the old log as input and a new log as output.
  std::map<std::string, LogRow> Run(const std::vector<std::string>& paths, const std::string& old,
                                    bool* duplicates = nullptr, RunResult* result = nullptr) {
    dir_.Write("old.log", old);
    std::vector<std::string> args = {"-inputfile=" + (dir_ / "old.log"),
                                     "-outputfile=" + (dir_ / "new.log")};
    args.insert(args.end(), paths.begin(), paths.end());
    const RunResult run = RunProgram(args, {.cwd = dir_ / "root"});
    EXPECT_EQ(run.exit_code, 0);
    if (result) *result = run;
    return ReadLogRows(dir_.Read("new.log"), duplicates);
  }

  Fate FateOf(const std::map<std::string, LogRow>& rows, const std::string& relative) const {
    const auto found = rows.find(Root(relative));
    if (found == rows.end()) return Fate::kGone;
    if (found->second.checksum == kOldDigest) {
      EXPECT_EQ(found->second.length, kOldLength) << relative;
      return Fate::kCarried;
    }
    EXPECT_EQ(found->second.checksum, Sha3Hex(relative)) << relative;
    return Fate::kHashed;
  }

  TempDir dir_;
};

TEST_F(ScopeTest, EachArgumentFormJudgesExactlyItsScope) {
  const std::vector<std::string> old_rows = {"a.txt",
                                             "a.txt.bak",
                                             "photos/a.jpg",
                                             "photos/notes.txt",
                                             "photos/sub/b.jpg",
                                             "photos/sub/deep/d.jpg",
                                             "photos/z.jpg/inner.txt",
                                             "photos 2014/c.jpg",
                                             "photos/gone.jpg",
                                             "photos/gone.txt",
                                             "photos/sub/gone",
                                             "nothere.txt",
                                             "nodir/x"};
  // Rows not named as hashed or gone are carried over unchanged.
  struct Case {
    std::vector<std::string> args;
    std::set<std::string> hashed;
    std::set<std::string> gone;
  };
  const std::set<std::string> photos_gone = {"photos/gone.jpg", "photos/gone.txt",
                                             "photos/sub/gone"};
  const std::vector<Case> cases = {
      {{"a.txt"}, {"a.txt"}, {}},
      {{"photos"}, {"photos/a.jpg", "photos/notes.txt"}, {"photos/gone.jpg", "photos/gone.txt"}},
      {{"-subdirs", "photos"},
       {"photos/a.jpg", "photos/notes.txt", "photos/sub/b.jpg", "photos/sub/deep/d.jpg",
        "photos/z.jpg/inner.txt"},
       photos_gone},
      {{"photos/"},
       {"photos/a.jpg", "photos/notes.txt", "photos/sub/b.jpg", "photos/z.jpg/inner.txt"},
       photos_gone},
      {{"-subdirs", "photos/"},
       {"photos/a.jpg", "photos/notes.txt", "photos/sub/b.jpg", "photos/sub/deep/d.jpg",
        "photos/z.jpg/inner.txt"},
       photos_gone},
      {{"photos/*.jpg"}, {"photos/a.jpg", "photos/z.jpg/inner.txt"}, {"photos/gone.jpg"}},
      {{"-subdirs", "photos/*.jpg"},
       {"photos/a.jpg", "photos/z.jpg/inner.txt"},
       {"photos/gone.jpg"}},
      {{"nothere.txt"}, {}, {}},
      {{"nodir"}, {}, {}},
      {{"nodir/"}, {}, {}},
      // The fixture's top folder with a trailing separator stands in for "/".
      {{"./"},
       {"a.txt", "a.txt.bak", "photos/a.jpg", "photos/notes.txt", "photos 2014/c.jpg"},
       {"nothere.txt", "photos/gone.jpg", "photos/gone.txt", "nodir/x"}},
      {{"-subdirs", "./"},
       {"a.txt", "a.txt.bak", "photos/a.jpg", "photos/notes.txt", "photos/sub/b.jpg",
        "photos/sub/deep/d.jpg", "photos/z.jpg/inner.txt", "photos 2014/c.jpg"},
       {"nothere.txt", "photos/gone.jpg", "photos/gone.txt", "photos/sub/gone", "nodir/x"}},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "] ";
    bool duplicates = true;
    const auto rows = Run(c.args, OldLog(old_rows), &duplicates);
    EXPECT_FALSE(duplicates) << joined;
    for (const std::string& row : old_rows) {
      const Fate expected = c.hashed.count(row) ? Fate::kHashed
                            : c.gone.count(row) ? Fate::kGone
                                                : Fate::kCarried;
      EXPECT_STREQ(FateName(FateOf(rows, row)), FateName(expected)) << joined << row;
    }
  }
}

// Lines found in any order: an old log in reverse path order, a path listed
// twice, and overlapping arguments give one line per path.
TEST_F(ScopeTest, NoPathGainsASecondLine) {
  const std::vector<std::string> reversed = {"photos/sub/b.jpg", "photos/a.jpg", "a.txt.bak",
                                             "a.txt", "a.txt"};
  bool duplicates = true;
  auto rows = Run({"-subdirs", "photos", "photos/a.jpg", "photos/"}, OldLog(reversed), &duplicates);
  EXPECT_FALSE(duplicates);
  EXPECT_EQ(FateOf(rows, "photos/a.jpg"), Fate::kHashed);
  EXPECT_EQ(FateOf(rows, "photos/sub/b.jpg"), Fate::kHashed);
  EXPECT_EQ(FateOf(rows, "a.txt"), Fate::kCarried);
  rows = Run({"a.txt"}, OldLog(reversed), &duplicates);
  EXPECT_FALSE(duplicates);
  EXPECT_EQ(FateOf(rows, "a.txt"), Fate::kHashed);
}

TEST_F(ScopeTest, WithoutInputLogNothingIsCarried) {
  const RunResult run =
      RunProgram({"-outputfile=" + (dir_ / "new.log"), "photos"}, {.cwd = dir_ / "root"});
  const auto rows = ReadLogRows(dir_.Read("new.log"));
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(FateOf(rows, "photos/a.jpg"), Fate::kHashed);
}

// One master log over two trees: a run over one leaves the other's lines
// byte for byte, and a log kept inside the scanned tree is not hashed.
TEST(MasterLogTest, TwoTreesOneLog) {
  TempDir dir;
  dir.Write("A/one", "1");
  dir.Write("A/two", "2");
  dir.Write("B/three", "3");
  const std::string log = dir / "A/master.log";
  const std::string in_out_a = "-inputfile=" + log;
  RunProgram({"-outputfile=" + log, "-subdirs", dir / "A", dir / "B"});
  const std::string first = testing::LogText(dir.Read("A/master.log"));
  EXPECT_EQ(first.find("master.log"), std::string::npos) << first;
  const std::string b_line = LogLine(Sha3Hex("3"), 1, dir / "B/three");
  ASSERT_NE(first.find(b_line), std::string::npos);

  dir.Write("B/three", "changed, but not looked at");
  dir.Write("A/one", "changed");
  dir.Remove("A/two");
  RunProgram({in_out_a, "-outputfile=" + log, "-subdirs", dir / "A"});
  const std::string second = testing::LogText(dir.Read("A/master.log"));
  EXPECT_EQ(second, LogLine(Sha3Hex("changed"), 7, dir / "A/one") + b_line);
}

// A pattern that matches nothing in a folder that was listed says so and
// judges its scope: the rows it would have matched are gone. One whose folder
// is missing judges nothing.
TEST(PatternScopeTest, LastMatchOfAPatternDeleted) {
  TempDir dir;
  dir.Write("A/keep.jpg", "k");
  dir.Write("old.log", Utf16Log(LogLine(kOldDigest, 1, dir / "A/keep.jpg") +
                                LogLine(kOldDigest, 2, dir / "A/last.txt") +
                                LogLine(kOldDigest, 3, dir / "B/away.txt")));
  const RunResult run =
      RunProgram({"-inputfile=" + (dir / "old.log"), "-outputfile=" + (dir / "new.log"),
                  "-showdeleted", dir / "A/*.txt", dir / "B/*.txt"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "Checking files:\n0\nUnable to locate \"" + (dir / "A/*.txt") +
                         "\"\n\nUnable to locate \"" + (dir / "B/*.txt") +
                         "\"\n\n\n----- Deleted Files: 1 -----\n" + (dir / "A/last.txt") + "\n");
  const auto rows = ReadLogRows(dir.Read("new.log"));
  EXPECT_EQ(rows.count(dir / "A/last.txt"), 0u);
  EXPECT_EQ(rows.at(dir / "A/keep.jpg").length, 1);
  EXPECT_EQ(rows.at(dir / "B/away.txt").length, 3);
}

#ifndef _WIN32
// What could not be looked at is not judged: unreadable files and folders
// keep their old lines, named on standard error, never reported deleted.
// (POSIX: the run drops its privileges to meet them.)
TEST(UnreadableTest, OldLinesOfWhatCouldNotBeReadAreKept) {
  TempDir dir;
  dir.Write("t/open", "open");
  dir.Write("t/secret", "secret");
  dir.Write("t/locked/inside", "inside");
  dir.MakeDir("out");
  ::chmod((dir / "out").c_str(), 0777);
  ::chmod((dir / "t/secret").c_str(), 0);
  ::chmod((dir / "t/locked").c_str(), 0);
  const std::string old = Utf16Log(LogLine(kOldDigest, 1, dir / "t/secret") +
                                   LogLine(kOldDigest, 2, dir / "t/locked/inside") +
                                   LogLine(kOldDigest, 3, dir / "t/open"));
  dir.Write("old.log", old);
  const RunResult run =
      RunProgram({"-inputfile=" + (dir / "old.log"), "-outputfile=" + (dir / "out/new.log"),
                  "-subdirs", "-showdeleted", dir / "t"},
                 {.unprivileged = true});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Both are named, in the order of the folder's listing.
  EXPECT_EQ(run.err.size(), 2 * std::string("Unable to read \"\"\n").size() +
                                (dir / "t/secret").size() + (dir / "t/locked").size())
      << run.err;
  EXPECT_NE(run.err.find("Unable to read \"" + (dir / "t/secret") + "\"\n"), std::string::npos);
  EXPECT_NE(run.err.find("Unable to read \"" + (dir / "t/locked") + "\"\n"), std::string::npos);
  const auto rows = ReadLogRows(dir.Read("out/new.log"));
  EXPECT_EQ(rows.at(dir / "t/secret").checksum, kOldDigest);
  EXPECT_EQ(rows.at(dir / "t/locked/inside").length, 2);
  EXPECT_EQ(rows.at(dir / "t/open").checksum, Sha3Hex("open"));
  EXPECT_NE(run.out.find("----- Deleted Files: 0 -----"), std::string::npos) << run.out;
}
#endif

}  // namespace
}  // namespace orvane
