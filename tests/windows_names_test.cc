// Whole runs of the Windows program on the spellings that Windows gives one
// file: 8.3 short names, names the plain form trims (a trailing dot or blank)
// or takes for a device, "\\?\" and "\\.\" prefixes, and letter case. Each
// file must have one row in the log, under its own name.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "support/utf.h"
#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::AfterCounter;
using testing::LogLine;
using testing::LogText;
using testing::RunProgram;
using testing::RunResult;
using testing::Sha3Hex;
using testing::TempDir;
using testing::Utf16Log;

std::wstring Exact(const std::string& path) {
  const std::u16string wide = DecodeUtf8("\\\\?\\" + path);
  return std::wstring(wide.begin(), wide.end());
}

// Writes a file under its exact name, which may end in a dot or a blank (as
// files from shares and archives do), making the folders on the way.
void WriteExact(const TempDir& dir, const std::string& relative, const std::string& content) {
  const std::string path = dir / relative;
  for (std::size_t at = dir.path().size() + 1; (at = path.find('\\', at)) != std::string::npos;
       ++at) {
    ::CreateDirectoryW(Exact(path.substr(0, at)).c_str(), nullptr);
  }
  const HANDLE file = ::CreateFileW(Exact(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << relative;
  DWORD written = 0;
  ASSERT_TRUE(
      ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
  ::CloseHandle(file);
}

std::string Reports(int deleted, int fresh, int doubles, int changed) {
  auto header = [](const std::string& title, int count) {
    return "\n\n----- " + title + ": " + std::to_string(count) + " -----\n";
  };
  return header("Deleted Files", deleted) + header("New Files", fresh) +
         header("Double Files", doubles) + header("Changed Files", changed);
}

// A run over `paths` that compares with `input`, writes `output` and prints
// the four reports.
RunResult Update(const std::string& input, const std::string& output,
                 const std::vector<std::string>& paths, bool subdirs = true) {
  std::vector<std::string> args = {"-inputfile=" + input, "-outputfile=" + output,
                                   "-showdeleted",        "-shownew",
                                   "-showdouble",         "-showchanged"};
  if (subdirs) args.push_back("-subdirs");
  args.insert(args.end(), paths.begin(), paths.end());
  return RunProgram(args);
}

// The system's search also matches the 8.3 short names ("*.doc" finds
// "report.docx" through "REPORT~1.DOC", "*.txt" finds "AB.TXT~"). Only long
// names count: the old rows of such files are not judged by the pattern, so
// the files must not be hashed by it either, or the log holds them twice.
TEST(WindowsNamesTest, PatternsMatchLongNamesOnly) {
  TempDir dir;
  dir.Write("docs/report.docx", "report one");
  dir.Write("docs/AB.TXT~", "backup one");
  dir.Write("docs/a.doc", "a");
  dir.Write("docs/b.txt", "b");
  const std::string log = dir / "docs.log";
  RunProgram({"-outputfile=" + log, dir / "docs"});
  dir.Write("docs/report.docx", "report two");
  dir.Write("docs/AB.TXT~", "backup two");

  const RunResult patterns = Update(log, log, {dir / "docs/*.doc", dir / "docs/*.txt"}, false);
  EXPECT_EQ(patterns.err, "");
  EXPECT_EQ(AfterCounter(patterns.out), Reports(0, 0, 0, 0));
  EXPECT_EQ(LogText(dir.Read("docs.log")),
            LogLine(Sha3Hex("a"), 1, dir / "docs/a.doc") +
                LogLine(Sha3Hex("backup one"), 10, dir / "docs/AB.TXT~") +
                LogLine(Sha3Hex("b"), 1, dir / "docs/b.txt") +
                LogLine(Sha3Hex("report one"), 10, dir / "docs/report.docx"));
}

// A path typed with 8.3 short names ("C:\PROGRA~1\...", as scripts get them)
// is the path of the long names: its rows are the rows that runs with the
// long names wrote.
TEST(WindowsNamesTest, ShortNamesInArgumentsAreTheLongNames) {
  TempDir dir;
  dir.Write("Long Folder Name/report.docx", "report");
  dir.Write("Long Folder Name/Sub Folder/b", "b");
  const std::string log = dir / "long.log";
  RunProgram({"-outputfile=" + log, "-subdirs", dir / "Long Folder Name"});
  const std::string expected = LogLine(Sha3Hex("report"), 6, dir / "Long Folder Name/report.docx") +
                               LogLine(Sha3Hex("b"), 1, dir / "Long Folder Name/Sub Folder/b");
  ASSERT_EQ(LogText(dir.Read("long.log")), expected);

  const auto short_path = [](const std::string& path) {
    const std::u16string wide = DecodeUtf8(path);
    wchar_t buffer[MAX_PATH];
    const DWORD length =
        ::GetShortPathNameW(reinterpret_cast<const wchar_t*>(wide.c_str()), buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    return EncodeUtf8(std::u16string(reinterpret_cast<const char16_t*>(buffer), length));
  };
  const std::string folder = short_path(dir / "Long Folder Name");
  const std::string file = short_path(dir / "Long Folder Name/report.docx");
  if (folder.empty() || folder == dir / "Long Folder Name") {
    GTEST_SKIP() << "the volume makes no short names";
  }
  for (const std::string& argument : {folder, file, "\\\\?\\" + folder}) {
    const RunResult run = Update(log, log, {argument});
    EXPECT_EQ(run.err, "") << argument;
    EXPECT_EQ(AfterCounter(run.out), Reports(0, 0, 0, 0)) << argument;
    EXPECT_EQ(LogText(dir.Read("long.log")), expected) << argument;
  }
}

// A folder holding "foo" and "foo.", "bar " and a folder "dd.": each entry
// is opened by its exact name and hashed as itself, as are files with the
// names of devices ("con", "nul.txt"), which the plain form opens as the
// device. A later run over the same folder finds every row as it left it.
TEST(WindowsNamesTest, NamesEndingInDotsAndBlanksAreHashedAsThemselves) {
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      // in the log's order
      {"t/bar ", "blank"}, {"t/con", "console"}, {"t/dd./in", "inner"},
      {"t/foo", "plain"},  {"t/foo.", "dotted"}, {"t/nul.txt", "null"},
  };
  std::string expected;
  for (const auto& [name, content] : files) {
    WriteExact(dir, name, content);
    expected += LogLine(Sha3Hex(content), static_cast<long long>(content.size()), dir / name);
  }
  const std::string log = dir / "t.log";
  const RunResult first = RunProgram({"-outputfile=" + log, "-subdirs", "-showdouble", dir / "t"});
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(AfterCounter(first.out), "\n\n----- Double Files: 0 -----\n");
  EXPECT_EQ(LogText(dir.Read("t.log")), expected);

  const RunResult again = Update(log, log, {dir / "t"});
  EXPECT_EQ(again.err, "");
  EXPECT_EQ(AfterCounter(again.out), Reports(0, 0, 0, 0));
  EXPECT_EQ(LogText(dir.Read("t.log")), expected);

  // Named through the "\\?\" form, which keeps the dot, "foo." is itself too.
  const RunResult named = RunProgram({"\\\\?\\" + (dir / "t/foo."), "\\\\?\\" + (dir / "t/bar ")});
  EXPECT_EQ(named.err, "");
  EXPECT_EQ(AfterCounter(named.out), Sha3Hex("blank") + "\t5\t" + (dir / "t/bar ") + "\n" +
                                         Sha3Hex("dotted") + "\t6\t" + (dir / "t/foo.") + "\n");
}

// "\\?\X:\..." and "\\.\X:\..." name what "X:\..." names: a run with either
// spelling judges the rows that the plain spelling wrote.
TEST(WindowsNamesTest, PrefixedArgumentsAreThePlainPath) {
  TempDir dir;
  dir.Write("tree/a", "a");
  dir.Write("tree/sub/b", "bb");
  const std::string log = dir / "tree.log";
  RunProgram({"-outputfile=" + log, "-subdirs", dir / "tree"});
  const std::string expected =
      LogLine(Sha3Hex("a"), 1, dir / "tree/a") + LogLine(Sha3Hex("bb"), 2, dir / "tree/sub/b");
  ASSERT_EQ(LogText(dir.Read("tree.log")), expected);

  for (const std::string& argument :
       {"\\\\?\\" + (dir / "tree"), "\\\\.\\" + (dir / "tree"), "\\\\?\\" + (dir / "tree/"),
        "\\\\?\\" + (dir / "tree/sub/../sub/./b"), "\\\\.\\" + (dir / "tree/*")}) {
    const RunResult run = Update(log, log, {argument});
    EXPECT_EQ(run.err, "") << argument;
    EXPECT_EQ(AfterCounter(run.out), Reports(0, 0, 0, 0)) << argument;
    EXPECT_EQ(LogText(dir.Read("tree.log")), expected) << argument;
  }
}

// A log name typed with a trailing blank or dot (as a batch file's "set"
// leaves it) names the log that Windows names so: the one that the new log
// is written over. Read under a name that does not exist, the master log
// would be replaced by this run's rows alone.
TEST(WindowsNamesTest, TypedLogNamesFollowThePlainRules) {
  TempDir dir;
  dir.Write("A/a", "a");
  dir.Write("B/b", "b");
  const std::string log = dir / "master.log";
  RunProgram({"-outputfile=" + log, dir / "A", dir / "B"});
  const std::string expected =
      LogLine(Sha3Hex("a"), 1, dir / "A/a") + LogLine(Sha3Hex("b"), 1, dir / "B/b");
  ASSERT_EQ(LogText(dir.Read("master.log")), expected);
  for (const std::string& typed : {log + " ", log + ".", log + " ."}) {
    const RunResult run =
        RunProgram({"-inputfile=" + typed, "-outputfile=" + typed, "-showdeleted", dir / "A"});
    EXPECT_EQ(run.err, "") << typed;
    EXPECT_EQ(AfterCounter(run.out), "\n\n----- Deleted Files: 0 -----\n") << typed;
    EXPECT_EQ(LogText(dir.Read("master.log")), expected) << typed;
  }
}

// Rows of one path that differ only in letter case are one path: a log that
// holds both keeps one, the first as read.
TEST(WindowsNamesTest, LetterCaseTwinsAreOneRow) {
  TempDir dir;
  dir.Write("t/a", "a");
  const std::string old_digest(128, 'e');
  dir.Write("old.log", Utf16Log(LogLine(old_digest, 1, dir / "elsewhere/X.txt") +
                                LogLine(Sha3Hex("a"), 1, dir / "t/a") +
                                LogLine(old_digest, 2, dir / "ELSEWHERE/x.TXT") +
                                LogLine(old_digest, 3, dir / "elsewhere/x.txt")));
  const RunResult run = Update(dir / "old.log", dir / "new.log", {dir / "t"}, false);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(AfterCounter(run.out), Reports(0, 0, 0, 0));
  EXPECT_EQ(LogText(dir.Read("new.log")), LogLine(old_digest, 1, dir / "elsewhere/X.txt") +
                                              LogLine(Sha3Hex("a"), 1, dir / "t/a"));
}

}  // namespace
}  // namespace orvane
