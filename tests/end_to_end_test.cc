// Whole runs of the built program that every platform must pass alike: the
// same fixtures and expectations, with the platform's separator and letter
// case rules. Cases that only make sense on one platform say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::AfterCounter;
using testing::LogLine;
using testing::LogText;
using testing::Native;
using testing::RunOptions;
using testing::RunProgram;
using testing::RunResult;
using testing::Sha3Hex;
using testing::TempDir;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

std::string Header(const std::string& title, int count) {
  return "\n\n----- " + title + ": " + std::to_string(count) + " -----\n";
}

std::string UsageText() {
  std::ifstream file(testing::SourcePath("tests/data/usage.txt"), std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  std::string text = content.str();
  for (std::size_t at; (at = text.find("%s")) != std::string::npos;) {
    text.replace(at, 2, testing::ProgramPath());
  }
  return text;
}

// However many files are read at once, a run prints and writes the same
// bytes: one file at a time, the program's own choice, more threads than
// files, and the option in another case.
TEST(EndToEndTest, SameOutputForEveryThreadCount) {
  TempDir dir;
  std::string block;
  for (int i = 0; i < 4096; ++i) block += static_cast<char>((i * 131 + 7) % 251);
  for (int i = 0; i < 120; ++i) {
    std::string content;
    // Empty files, small ones, and some of several hundred KiB.
    const int blocks = i % 10 == 9 ? 40 + i : i % 3;
    for (int b = 0; b < blocks; ++b) content += block;
    content += std::to_string(i % 40);  // every content three times
    dir.Write(
        "tree/d" + std::to_string(i % 7) + "/s" + std::to_string(i % 3) + "/f" + std::to_string(i),
        i % 17 == 0 ? "" : content);
  }
  RunProgram({"-outputfile=" + (dir / "old.log"), "-subdirs", dir / "tree"});
  dir.Write("tree/d1/s1/f1", "changed");
  dir.Remove("tree/d2/s2/f2");
  dir.Write("tree/d3/new", "new");
  std::string first_out;
  std::string first_log;
  for (const std::string threads :
       {"", "-threads=1", "-threads=2", "-THREADS=64", "-threads=300"}) {
    std::vector<std::string> args = {"-inputfile=" + (dir / "old.log"),
                                     "-outputfile=" + (dir / "new.log"),
                                     "-subdirs",
                                     "-showdeleted",
                                     "-shownew",
                                     "-showdouble",
                                     "-showchanged",
                                     "-showmoved",
                                     dir / "tree"};
    if (!threads.empty()) args.insert(args.begin(), threads);
    const RunResult run = RunProgram(args);
    EXPECT_EQ(run.exit_code, 0) << threads;
    EXPECT_EQ(run.err, "") << threads;
    const std::string log = dir.Read("new.log");
    if (threads.empty()) {
      first_out = run.out;
      first_log = log;
      EXPECT_NE(first_out.find("----- Double Files: "), std::string::npos);
      EXPECT_NE(first_log.size(), 0u);
      continue;
    }
    EXPECT_EQ(run.out, first_out) << threads;
    EXPECT_EQ(log, first_log) << threads;
  }
}

// Every way of asking for help, or of giving nothing to check, prints the
// usage text; "/?" and "/h" ask for help where "/" does not start a path.
TEST(EndToEndTest, UsageAndHelpForms) {
  struct Case {
    std::vector<std::string> args;
    bool usage;
  };
  const std::vector<Case> cases = {
      {{}, true},         {{"-subdirs", "-shownew"}, true},
      {{"-?"}, true},     {{"-HELP"}, true},
      {{"--help"}, true}, {{"/?"}, kWindows},
      {{"/H"}, kWindows}, {{"x", "/help"}, kWindows},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const RunResult run = RunProgram(c.args, {.cwd = dir.path()});
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    EXPECT_EQ(run.exit_code, 0) << joined;
    if (c.usage) {
      const std::size_t first_line_end = run.out.find('\n');
      ASSERT_NE(first_line_end, std::string::npos) << joined;
      EXPECT_TRUE(run.out.starts_with("Orvane v1.01 64-bit ")) << joined << run.out;
      EXPECT_EQ(run.out.substr(first_line_end), "\n\n" + UsageText()) << joined;
    } else {
      EXPECT_TRUE(run.out.starts_with("Checking files:\n0")) << joined << run.out;
    }
  }
}

// A tree hashed into a log: one line per file with the digest of its bytes,
// its length and its full path, in path order, UTF-16 with a byte-order mark.
TEST(EndToEndTest, LogHoldsTheDigestOfEveryFile) {
  TempDir dir;
  const std::map<std::string, std::string> files = {
      {"t/a.txt", "alpha"},
      {"t/empty", ""},
      {"t/sub/b.bin", std::string(300000, '\x7f')},
      {"t/sub/deeper/c", "c"},
      {"t/\xc3\xa9t\xc3\xa9 \xe2\x82\xac.txt", "unicode name"},
  };
  for (const auto& [name, content] : files) dir.Write(name, content);
  const RunResult run = RunProgram({"-outputfile=" + (dir / "a.log"), "-subdirs", dir / "t"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(AfterCounter(run.out), "");
  std::string expected;
  for (const auto& [name, content] : files) {
    expected += LogLine(Sha3Hex(content), static_cast<long long>(content.size()), dir / name);
  }
  const std::string log = dir.Read("a.log");
  ASSERT_TRUE(log.starts_with("\xff\xfe"));
  EXPECT_EQ(LogText(log), expected);
}

// A name that cannot be found is reported; a root, or a directory typed with
// a trailing separator, is searched as everything it holds.
TEST(EndToEndTest, RootsAndTrailingSeparatorsAreSearched) {
  TempDir dir;
  dir.Write("t/x", "x");
  const RunResult missing = RunProgram({dir / "t/missing"});
  EXPECT_EQ(missing.out, "Checking files:\n0\nUnable to locate \"" + (dir / "t/missing") + "\"\n");

  const RunResult trailing = RunProgram({dir / "t/"});
  EXPECT_EQ(AfterCounter(trailing.out), Sha3Hex("x") + "\t1\t" + (dir / "t/x") + "\n");

  const std::string root = kWindows ? "C:\\" : "/";
  const RunResult whole_root = RunProgram({"-outputfile=" + (dir / "root.log"), root});
  EXPECT_EQ(whole_root.out.find("Unable to locate"), std::string::npos) << whole_root.out;
  EXPECT_EQ(whole_root.exit_code, 0);
}

// One master log kept over two folders: each run judges only its own
// folder; the other folder's lines stay byte for byte; changes, deletions,
// new files and doubles are reported.
TEST(EndToEndTest, MasterLogOverTwoFolders) {
  TempDir dir;
  dir.Write("A/keep", "keep");
  dir.Write("A/edit", "before");
  dir.Write("A/gone", "gone");
  dir.Write("B/b1", "b1");
  dir.Write("B/sub/b2", "b2");
  const std::string log = dir / "master.log";
  RunProgram({"-inputfile=" + log, "-outputfile=" + log, "-subdirs", dir / "A"});
  RunProgram({"-inputfile=" + log, "-outputfile=" + log, "-subdirs", dir / "B"});
  const std::string b_lines =
      LogLine(Sha3Hex("b1"), 2, dir / "B/b1") + LogLine(Sha3Hex("b2"), 2, dir / "B/sub/b2");
  EXPECT_EQ(LogText(dir.Read("master.log")), LogLine(Sha3Hex("before"), 6, dir / "A/edit") +
                                                 LogLine(Sha3Hex("gone"), 4, dir / "A/gone") +
                                                 LogLine(Sha3Hex("keep"), 4, dir / "A/keep") +
                                                 b_lines);

  dir.Write("A/edit", "after!");
  dir.Remove("A/gone");
  dir.Write("A/copy", "keep");
  const RunResult run =
      RunProgram({"-inputfile=" + log, "-outputfile=" + log, "-subdirs", "-showchanged",
                  "-showdeleted", "-showdouble", "-shownew", dir / "A"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(AfterCounter(run.out),
            Header("Deleted Files", 1) + (dir / "A/gone") + "\n" + Header("New Files", 1) +
                (dir / "A/copy") + "\n" + Header("Double Files", 2) + (dir / "A/copy") + "\n" +
                (dir / "A/keep") + "\n\n" + Header("Changed Files", 1) + (dir / "A/edit") + "\n");
  EXPECT_EQ(LogText(dir.Read("master.log")), LogLine(Sha3Hex("keep"), 4, dir / "A/copy") +
                                                 LogLine(Sha3Hex("after!"), 6, dir / "A/edit") +
                                                 LogLine(Sha3Hex("keep"), 4, dir / "A/keep") +
                                                 b_lines);
}

// Where the file system ignores letter case, a folder typed in another case
// is the same folder: nothing is new or deleted. Where it does not, the
// other spelling names nothing.
TEST(EndToEndTest, LetterCaseOfArguments) {
  TempDir dir;
  dir.Write("Data/File.txt", "f");
  const std::string log = dir / "case.log";
  RunProgram({"-outputfile=" + log, dir / "Data"});
  const std::string other_case = dir / "DATA";
  const RunResult run = RunProgram(
      {"-inputfile=" + log, "-outputfile=" + log, "-showdeleted", "-shownew", other_case});
  EXPECT_EQ(run.exit_code, 0);
  if (kWindows) {
    EXPECT_EQ(AfterCounter(run.out), Header("Deleted Files", 0) + Header("New Files", 0));
    EXPECT_EQ(LogText(dir.Read("case.log")), LogLine(Sha3Hex("f"), 1, dir / "Data/File.txt"));
  } else {
    EXPECT_NE(run.out.find("Unable to locate \"" + other_case + "\""), std::string::npos);
    EXPECT_EQ(LogText(dir.Read("case.log")), LogLine(Sha3Hex("f"), 1, dir / "Data/File.txt"));
  }
}

}  // namespace
}  // namespace orvane
