// Reading and writing the checksum log.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "app/console.h"
#include "app/driver.h"
#include "app/orvane.h"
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

const std::string kHex = [] {
  std::string hex;
  for (int i = 0; i < 8; ++i) hex += "0123456789abcdef";
  return hex;
}();

using Row = std::tuple<std::string, long long, std::string>;  // checksum, length, path

// Loads `bytes` as the input log of a fresh checker and returns its rows.
std::vector<Row> ReadLog(const std::string& bytes, int32_t* result = nullptr,
                         std::string* err = nullptr) {
  FakeFilesPlatform platform;
  platform.files[u"/virtual/in.log"] = bytes;
  std::vector<Row> rows;
  {
    Console console(platform);
    COrvane checker(platform, console);
    const int32_t count = checker.SetInputFile(u"/virtual/in.log");
    if (result) *result = count;
    const CRowGrid& grid = checker.input_grid();
    for (int32_t row = 0; row < grid.RowCount(); ++row) {
      rows.emplace_back(EncodeUtf8(grid.CellView(row, checker.checksum_column())),
                        grid.CellInt64(row, checker.length_column()),
                        EncodeUtf8(grid.CellView(row, checker.path_column())));
      EXPECT_EQ(grid.CellInt64(row, checker.status_column()), FS_UNCHECKED);
    }
  }
  if (err) *err = platform.err;
  return rows;
}

// A line that is not whole, or not a log line, is damage: the reader keeps
// the rows of the lines that are, never a row that differs from its line
// (a cut path, a wrapped length), and names the first damaged line.
TEST(LogGrammarTest, LinesAsTheReaderTakesThem) {
  const std::string h = kHex;
  const std::string upper = [&] {
    std::string u = h;
    std::transform(u.begin(), u.end(), u.begin(), ::toupper);
    return u;
  }();
  const std::string long_path = "/" + std::string(5000, 'p');
  const std::string longest_path = "/" + std::string(kPathLimit - 2, 'p');
  struct Case {
    std::string name;
    std::string text;
    std::vector<Row> rows;
    int damaged_line;  // 0: read cleanly
  };
  const std::vector<Case> cases = {
      {"crlf", h + "\t5\t/a b\r\n" + h + "\t6\t/c\r\n", {{h, 5, "/a b"}, {h, 6, "/c"}}, 0},
      {"lf", h + "\t5\t/a\n" + h + "\t6\t/c\n", {{h, 5, "/a"}, {h, 6, "/c"}}, 0},
      {"cr", h + "\t5\t/a\r" + h + "\t6\t/c\r", {{h, 5, "/a"}, {h, 6, "/c"}}, 0},
      {"blank lines", "\r\n\n" + h + "\t5\t/a\r\n\r\n", {{h, 5, "/a"}}, 0},
      {"empty length", h + "\t\t/a\r\n", {{h, 0, "/a"}}, 0},
      {"upper-case digits kept", upper + "\t1\t/a\r\n", {{upper, 1, "/a"}}, 0},
      {"sign before the length", h + "\t-5\t/a\r\n", {{h, 0, "-5\t/a"}}, 0},
      {"tab inside the path", h + "\t5\t/a\tb\r\n", {{h, 5, "/a\tb"}}, 0},
      {"blank instead of a tab", h + " 5\t/a\r\n", {{h, 0, " 5\t/a"}}, 0},
      {"length above 2^32", h + "\t8589934592\t/a\r\n", {{h, 8589934592LL, "/a"}}, 0},
      {"largest length", h + "\t9223372036854775807\t/a\r\n", {{h, INT64_MAX, "/a"}}, 0},
      {"longest path", h + "\t5\t" + longest_path + "\r\n", {{h, 5, longest_path}}, 0},
      {"ctrl-z at the end", h + "\t5\t/a\r\n\x1a\x1a", {{h, 5, "/a"}}, 0},
      {"no end on the last line", h + "\t5\t/a\r\n" + h + "\t6\t/c", {{h, 5, "/a"}}, 2},
      {"127 digits",
       h + "\t1\t/a\n" + h.substr(1) + "\t5\t/b\r\n" + h + "\t2\t/c\n",
       {{h, 1, "/a"}, {h, 2, "/c"}},
       2},
      {"129 digits", h + "0\t5\t/a\r\n", {}, 1},
      {"empty path", h + "\t5\t\r\n" + h + "\t5\t/b\r\n", {{h, 5, "/b"}}, 1},
      {"length past 2^63 - 1", h + "\t9223372036854775808\t/a\r\n", {}, 1},
      {"23-digit length", h + "\t18446744073709551617000\t/a\r\n", {}, 1},
      {"path past the limit",
       h + "\t5\t/b\r\n" + h + "\t5\t" + long_path + "\r\n" + h + "\t6\t/c\r\n",
       {{h, 5, "/b"}, {h, 6, "/c"}},
       2},
      {"nul in the middle",
       h + "\t5\t/a" + std::string(1, '\0') + "b\r\n" + h + "\t6\t/c\r\n",
       {{h, 6, "/c"}},
       1},
      {"nul at the start of a line", std::string(1, '\0') + h + "\t5\t/a\r\n", {{h, 5, "/a"}}, 1},
      {"only nuls", std::string(3, '\0'), {}, 1},
      {"only line ends", "\r\n\r\n", {}, 1},
      {"text after a ctrl-z", h + "\t5\t/a\r\n\x1a" + h + "\t6\t/c\r\n", {{h, 5, "/a"}}, 2},
      {"ctrl-z inside a path", h + "\t5\t/a\x1a" + "b\r\n", {}, 1},
  };
  for (const Case& c : cases) {
    int32_t result = 0;
    std::string err;
    EXPECT_EQ(ReadLog(Utf16Log(c.text), &result, &err), c.rows) << c.name;
    if (c.damaged_line == 0) {
      EXPECT_EQ(err, "") << c.name;
      EXPECT_EQ(result, static_cast<int32_t>(c.rows.size())) << c.name;
    } else {
      EXPECT_EQ(err, "Unable to read \"/virtual/in.log\": line " + std::to_string(c.damaged_line) +
                         " is not a checksum log line\n")
          << c.name;
      EXPECT_EQ(result, -1) << c.name;
    }
  }
}

// Each start of a file is read as its mark says, from bytes written here.
TEST(LogDecodingTest, EveryMarkAndNone) {
  const std::string line = kHex + "\t7\t/\xc3\xa4/\xe6\x97\xa5\r\n";
  const Row row{kHex, 7, "/\xc3\xa4/\xe6\x97\xa5"};
  std::string utf16_without_mark = Utf16Log(line).substr(2);

  EXPECT_EQ(ReadLog(Utf16Log(line)), std::vector<Row>{row}) << "FF FE";
  EXPECT_EQ(ReadLog("\xef\xbb\xbf" + line + line), (std::vector<Row>{row, row})) << "EF BB BF";
  EXPECT_EQ(ReadLog("\xef\xbb\xbf" + kHex + "\t1\t/a\r\n\x1a"), (std::vector<Row>{{kHex, 1, "/a"}}))
      << "Ctrl-Z in UTF-8";
  EXPECT_EQ(ReadLog(utf16_without_mark), std::vector<Row>{row}) << "UTF-16LE without a mark";
  // Logs in forms that no run writes: no line reads as a log line.
  std::string err;
  EXPECT_EQ(ReadLog(line, nullptr, &err), std::vector<Row>{}) << "UTF-8 without a mark";
  EXPECT_EQ(err, "Unable to read \"/virtual/in.log\": line 1 is not a checksum log line\n");
  std::string big_endian_without_mark;
  for (const char c : line) big_endian_without_mark += std::string{'\0', c};
  EXPECT_EQ(ReadLog(big_endian_without_mark, nullptr, &err), std::vector<Row>{});
  EXPECT_EQ(err, "Unable to read \"/virtual/in.log\": line 1 is not a checksum log line\n");

  // Without a mark, each byte pair 0D 0A becomes 0A before the bytes are
  // paired: a CR LF written as single bytes ends the line.
  const std::string pairs = Utf16Log(kHex + "\t1\t/a").substr(2) + std::string("\x0d\x0a\x00", 3) +
                            Utf16Log(kHex + "\t2\t/b\n").substr(2);
  EXPECT_EQ(ReadLog(pairs), (std::vector<Row>{{kHex, 1, "/a"}, {kHex, 2, "/b"}}));
  // ... and a byte 1A ends the data.
  EXPECT_EQ(ReadLog(Utf16Log(kHex + "\t1\t/a\r\n").substr(2) + "\x1a"),
            (std::vector<Row>{{kHex, 1, "/a"}}));

  int32_t result = 0;
  std::string big_endian = "\xfe\xff";
  for (const char c : line) big_endian += std::string{'\0', c};
  EXPECT_EQ(ReadLog(big_endian, &result, &err), std::vector<Row>{});
  EXPECT_EQ(result, -1);
  EXPECT_EQ(err, "Unable to read \"/virtual/in.log\"\n");
}

// A log cut anywhere reads without a crash and yields the rows of its whole
// lines, exactly; a cut inside a line (or inside a character's bytes) names
// the line that was cut.
TEST(LogDecodingTest, EveryTruncationYieldsItsWholeLines) {
  const std::vector<Row> full = {
      {kHex, 1, "/first"}, {kHex, 22, "/second file"}, {kHex, 333, "/third/\xc3\xa4"}};
  std::string text;
  struct Form {
    std::string bytes;
    std::size_t mark;                    // bytes of the byte-order mark
    std::size_t unit;                    // bytes of one LF
    std::vector<std::size_t> line_ends;  // byte offsets just past each line
  };
  Form utf16{"", 2, 2, {}};
  Form utf8{"", 3, 1, {}};
  for (const auto& [checksum, length, path] : full) {
    text += LogLine(checksum, length, path);
    utf16.line_ends.push_back(Utf16Log(text).size());
    utf8.line_ends.push_back(3 + text.size());
  }
  utf16.bytes = Utf16Log(text);
  utf8.bytes = "\xef\xbb\xbf" + text;
  for (const Form& form : {utf16, utf8}) {
    for (std::size_t cut = 0; cut <= form.bytes.size(); ++cut) {
      std::string err;
      const std::vector<Row> rows = ReadLog(form.bytes.substr(0, cut), nullptr, &err);
      // A line is whole from its CR on: a lone CR ends a line too.
      const auto after_cr = [&](std::size_t i) { return form.line_ends[i] - form.unit; };
      std::size_t whole = 0;
      while (whole < full.size() && cut >= after_cr(whole)) ++whole;
      ASSERT_LE(rows.size(), whole) << cut;
      for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], full[i]) << cut;
      const bool at_line_end =
          cut == 0 || cut == form.mark ||
          (whole > 0 && (cut == after_cr(whole - 1) || cut == form.line_ends[whole - 1]));
      if (at_line_end) {
        EXPECT_EQ(rows.size(), whole) << cut;
        EXPECT_EQ(err, "") << cut;
      } else {
        EXPECT_NE(err.find("is not a checksum log line"), std::string::npos) << cut << err;
      }
    }
  }
}

TEST(LogDecodingTest, ReadErrorIsReportedAndKeepsWhatWasRead) {
  FakeFilesPlatform platform;
  std::string bytes = Utf16Log(LogLine(kHex, 1, "/a") + LogLine(kHex, 2, "/b"));
  platform.files[u"/in.log"] = bytes;
  platform.read_fails_after[u"/in.log"] = 100;
  Console console(platform);
  COrvane checker(platform, console);
  EXPECT_EQ(checker.SetInputFile(u"/in.log"), -1);
  console.Flush();
  EXPECT_EQ(platform.err, "Unable to read \"/in.log\"\n");
}

// A tree whose log is known byte for byte.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("t/b.txt", "bee");
    dir_.Write("t/a.txt", "a");
    dir_.Write("t/sub/c", "");
  }
  std::string ExpectedLog() const {
    return Utf16Log(LogLine(Sha3Hex("a"), 1, dir_ / "t/a.txt") +
                    LogLine(Sha3Hex("bee"), 3, dir_ / "t/b.txt") +
                    LogLine(Sha3Hex(""), 0, dir_ / "t/sub/c"));
  }
  TempDir dir_;
};

TEST_F(LogFileTest, WrittenByteForByteAndReadBackUnchanged) {
  const std::string log = dir_ / "out.log";
  RunResult run = RunProgram({"-outputfile=" + log, "-subdirs", dir_ / "t"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "Checking files:\n0\r1\r2\r3");
  EXPECT_EQ(dir_.Read("out.log"), ExpectedLog());
  // The next run reads the log and writes the same file over it.
  run = RunProgram({"-inputfile=" + log, "-outputfile=" + log, "-subdirs", dir_ / "t"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(dir_.Read("out.log"), ExpectedLog());
}

TEST_F(LogFileTest, WithoutOutputFileTheListIsPrinted) {
  const RunResult run = RunProgram({"-subdirs", dir_ / "t"});
  EXPECT_EQ(run.out, "Checking files:\n0\r1\r2\r3" + Sha3Hex("a") + "\t1\t" + (dir_ / "t/a.txt") +
                         "\n" + Sha3Hex("bee") + "\t3\t" + (dir_ / "t/b.txt") + "\n" + Sha3Hex("") +
                         "\t0\t" + (dir_ / "t/sub/c") + "\n");
}

TEST_F(LogFileTest, EmptyRunWritesTheMarkAlone) {
  dir_.MakeDir("empty");
  const RunResult run = RunProgram({"-outputfile=" + (dir_ / "e.log"), dir_ / "empty"});
  EXPECT_EQ(run.out, "Checking files:\n0");
  EXPECT_EQ(dir_.Read("e.log"), "\xff\xfe");
}

// A log larger than any read block, used as input and output at once, is
// read whole before it is replaced; permissions of the old log are kept.
TEST_F(LogFileTest, SameLargeFileAsInputAndOutput) {
  for (int i = 0; i < 400; ++i) {
    dir_.Write("many/" + std::string(150, 'n') + std::to_string(i), std::to_string(i));
  }
  const std::string log = dir_ / "m.log";
  RunProgram({"-outputfile=" + log, dir_ / "many"});
  const std::string first = dir_.Read("m.log");
  ASSERT_GT(first.size(), 200000u);
#ifndef _WIN32
  ::chmod(log.c_str(), 0640);
#endif
  const RunResult run = RunProgram({"-inputfile=" + log, "-outputfile=" + log, dir_ / "many"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(dir_.Read("m.log"), first);
#ifndef _WIN32
  // The replaced log keeps its permission bits.
  struct stat st;
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
}

#ifndef _WIN32
// Writing through a symbolic link replaces the file it leads to. (Wine
// cannot make symbolic links; the Windows platform tests cover this case
// where the system can.)
TEST_F(LogFileTest, LinkToTheLogStaysALink) {
  dir_.Write("logs/real.log", "old");
  dir_.Symlink("logs/real.log", "link.log");
  RunProgram({"-outputfile=" + (dir_ / "link.log"), "-subdirs", dir_ / "t"});
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "link.log"));
  EXPECT_EQ(dir_.Read("logs/real.log"), ExpectedLog());
}
#endif

// Every way the export can fail leaves an existing log exactly as it was,
// names the file on standard error, prints the list instead and exits 1.
TEST_F(LogFileTest, FailedExportsLoseNothing) {
  dir_.Write("file", "x");
  const std::string list = Sha3Hex("a") + "\t1\t" + (dir_ / "t/a.txt") + "\n" + Sha3Hex("bee") +
                           "\t3\t" + (dir_ / "t/b.txt") + "\n" + Sha3Hex("") + "\t0\t" +
                           (dir_ / "t/sub/c") + "\n";
  for (const std::string name : {"missing-dir/out.log", "file/out.log", "t"}) {
    const RunResult run = RunProgram({"-outputfile=" + (dir_ / name), "-subdirs", dir_ / "t"});
    EXPECT_EQ(run.exit_code, 1) << name;
    EXPECT_EQ(run.err, "Unable to write \"" + (dir_ / name) + "\"\n") << name;
    EXPECT_EQ(testing::AfterCounter(run.out), list) << name;
  }
  const std::string too_long = dir_ / std::string(5000, 'l');
  EXPECT_EQ(RunProgram({"-outputfile=" + too_long, dir_ / "t"}).exit_code, 1);
}

TEST_F(LogFileTest, InjectedWriteAndCommitFailuresKeepTheOldLog) {
  const std::string old_log = Utf16Log(LogLine(kHex, 9, "/old"));
  // A write error at every 61st byte of the new log, and a failed commit.
  std::vector<int64_t> offsets = {-1};
  for (int64_t at = 0; at < static_cast<int64_t>(ExpectedLog().size()); at += 61) {
    offsets.push_back(at);
  }
  for (const int64_t fail_after : offsets) {
    dir_.Write("keep.log", old_log);
    FakeFilesPlatform platform;
    platform.write_fails_after = fail_after;
    platform.commit_fails = fail_after < 0;
    const std::u16string log = DecodeUtf8(dir_ / "keep.log");
    const int code = RunOrvane(
        {u"orvane", u"-outputfile=" + log, u"-subdirs", DecodeUtf8(dir_ / "t")}, platform);
    EXPECT_EQ(code, 1) << fail_after;
    EXPECT_EQ(dir_.Read("keep.log"), old_log) << fail_after;
    EXPECT_EQ(platform.err, "Unable to write \"" + (dir_ / "keep.log") + "\"\n");
    EXPECT_NE(platform.out.find(Sha3Hex("bee") + "\t3\t"), std::string::npos);
    // No temporary file is left behind: only the lock file joins the log.
    std::vector<std::string> entries;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      entries.push_back(e.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"keep.log", "keep.log.lock", "t"})) << fail_after;
  }
}

#ifndef _WIN32
// A full file system: a small tmpfs where mounting is permitted.
TEST_F(LogFileTest, FullFileSystemKeepsTheOldLog) {
  dir_.MakeDir("small");
  const std::string small = dir_ / "small";
  if (::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  }
  const std::string old_log = Utf16Log(LogLine(kHex, 9, "/old"));
  dir_.Write("small/full.log", old_log);
  dir_.Write("small/filler", std::string(40 * 1024, 'f'));
  for (int i = 0; i < 100; ++i) dir_.Write("big/" + std::string(200, 'x') + std::to_string(i), "");
  const RunResult run = RunProgram({"-outputfile=" + (dir_ / "small/full.log"), dir_ / "big"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(dir_.Read("small/full.log"), old_log);
  EXPECT_EQ(run.err, "Unable to write \"" + (dir_ / "small/full.log") + "\"\n");
  ::umount(small.c_str());
}
#endif

TEST(InputLogTest, MissingIsSilentUnreadableIsNamed) {
  TempDir dir;
  dir.Write("f", "f");
  dir.MakeDir("a-directory");
  RunResult run = RunProgram({"-inputfile=" + (dir / "none.log"), dir / "f"});
  EXPECT_EQ(run.err, "");
  run = RunProgram({"-inputfile=" + (dir / "a-directory"), dir / "f"});
  EXPECT_EQ(run.err, "Unable to read \"" + (dir / "a-directory") + "\"\n");
  EXPECT_EQ(run.exit_code, 0);
}

// A master log that exists but cannot be read is never replaced by a log
// that would lack its lines: the run reports the failure and exits 1.
TEST(InputLogTest, UnreadableMasterLogIsNotReplaced) {
  TempDir dir;
  dir.Write("t/f", "f");
  std::string big_endian = "\xfe\xff";
  for (const char c : kHex + "\t1\t/elsewhere\r\n") big_endian += std::string{'\0', c};
  dir.Write("master.log", big_endian);
  const RunResult run =
      RunProgram({"-inputfile=master.log", "-outputfile=./master.log", "t"}, {.cwd = dir.path()});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err,
            "Unable to read \"master.log\"\nUnable to write \"./master.log\": it is the "
            "input log, which could not be read\n");
  EXPECT_EQ(dir.Read("master.log"), big_endian);
  EXPECT_EQ(testing::AfterCounter(run.out), Sha3Hex("f") + "\t1\t" + (dir / "t/f") + "\n");
}

// Relative log names are taken from the directory the program started in.
TEST(InputLogTest, TwoInputFilesTheLastWins) {
  TempDir dir;
  dir.Write("f", "f");
  dir.Write("one.log", Utf16Log(LogLine(kHex, 1, "/one")));
  dir.Write("two.log", Utf16Log(LogLine(kHex, 2, "/two")));
  const RunResult run =
      RunProgram({"-inputfile=one.log", "-inputfile=two.log", "f"}, {.cwd = dir.path()});
  const std::string list = testing::AfterCounter(run.out);
  EXPECT_NE(list.find("\t2\t/two\n"), std::string::npos) << list;
  EXPECT_EQ(list.find("/one"), std::string::npos) << list;
}

}  // namespace
}  // namespace orvane
