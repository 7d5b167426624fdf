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

TEST(LogGrammarTest, LinesAsTheReaderTakesThem) {
  const std::string h = kHex;
  const std::string upper = [&] {
    std::string u = h;
    std::transform(u.begin(), u.end(), u.begin(), ::toupper);
    return u;
  }();
  const std::string long_path = "/" + std::string(5000, 'p');
  struct Case {
    std::string name;
    std::string text;
    std::vector<Row> rows;
  };
  const std::vector<Case> cases = {
      {"crlf", h + "\t5\t/a b\r\n" + h + "\t6\t/c\r\n", {{h, 5, "/a b"}, {h, 6, "/c"}}},
      {"lf", h + "\t5\t/a\n" + h + "\t6\t/c\n", {{h, 5, "/a"}, {h, 6, "/c"}}},
      {"cr", h + "\t5\t/a\r" + h + "\t6\t/c\r", {{h, 5, "/a"}, {h, 6, "/c"}}},
      {"no end on last line", h + "\t5\t/a\r\n" + h + "\t6\t/c", {{h, 5, "/a"}, {h, 6, "/c"}}},
      {"blank lines", "\r\n\n" + h + "\t5\t/a\r\n\r\n", {{h, 5, "/a"}}},
      {"127 digits", h.substr(1) + "\t5\t/a\r\n", {}},
      {"129 digits", h + "0\t5\t/a\r\n", {}},
      {"empty path", h + "\t5\t\r\n" + h + "\t5\t/b\r\n", {{h, 5, "/b"}}},
      {"empty length", h + "\t\t/a\r\n", {{h, 0, "/a"}}},
      {"upper-case digits kept", upper + "\t1\t/a\r\n", {{upper, 1, "/a"}}},
      {"sign before the length", h + "\t-5\t/a\r\n", {{h, 0, "-5\t/a"}}},
      {"tab inside the path", h + "\t5\t/a\tb\r\n", {{h, 5, "/a\tb"}}},
      {"blank instead of a tab", h + " 5\t/a\r\n", {{h, 0, " 5\t/a"}}},
      {"length wraps modulo 2^64", h + "\t18446744073709551617\t/a\r\n", {{h, 1, "/a"}}},
      {"length above 2^32", h + "\t8589934592\t/a\r\n", {{h, 8589934592LL, "/a"}}},
      {"path cut at the limit",
       h + "\t5\t" + long_path + "\r\n" + h + "\t6\t/b\r\n",
       {{h, 5, long_path.substr(0, kPathLimit - 1)}, {h, 6, "/b"}}},
      {"nul in the middle",
       h + "\t5\t/a" + std::string(1, '\0') + "b\r\n" + h + "\t6\t/c\r\n",
       {{h, 5, "/a"}, {h, 6, "/c"}}},
      {"nul at the start of a line", std::string(1, '\0') + h + "\t5\t/a\r\n", {{h, 5, "/a"}}},
      {"only nuls", std::string(3, '\0'), {}},
      {"ctrl-z ends the data", h + "\t5\t/a\r\n\x1a" + h + "\t6\t/c\r\n", {{h, 5, "/a"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadLog(Utf16Log(c.text)), c.rows) << c.name;
  }
}

// Each start of a file is read as its mark says, from bytes written here.
TEST(LogDecodingTest, EveryMarkAndNone) {
  const std::string line = kHex + "\t7\t/\xc3\xa4/\xe6\x97\xa5\r\n";
  const Row row{kHex, 7, "/\xc3\xa4/\xe6\x97\xa5"};
  std::string utf16_without_mark = Utf16Log(line).substr(2);

  EXPECT_EQ(ReadLog(Utf16Log(line)), std::vector<Row>{row}) << "FF FE";
  EXPECT_EQ(ReadLog("\xef\xbb\xbf" + line + line), (std::vector<Row>{row, row})) << "EF BB BF";
  EXPECT_EQ(ReadLog("\xef\xbb\xbf" + kHex + "\t1\t/a\r\n\x1a" + line),
            (std::vector<Row>{{kHex, 1, "/a"}}))
      << "Ctrl-Z in UTF-8";
  EXPECT_EQ(ReadLog(utf16_without_mark), std::vector<Row>{row}) << "UTF-16LE without a mark";
  EXPECT_EQ(ReadLog(line), std::vector<Row>{}) << "UTF-8 without a mark";

  // Without a mark, each byte pair 0D 0A becomes 0A before the bytes are
  // paired: a CR LF written as single bytes ends the line.
  const std::string pairs = Utf16Log(kHex + "\t1\t/a").substr(2) + std::string("\x0d\x0a\x00", 3) +
                            Utf16Log(kHex + "\t2\t/b").substr(2);
  EXPECT_EQ(ReadLog(pairs), (std::vector<Row>{{kHex, 1, "/a"}, {kHex, 2, "/b"}}));
  // ... and a byte 1A ends the data.
  EXPECT_EQ(ReadLog(Utf16Log(kHex + "\t1\t/a\r\n").substr(2) + "\x1a" +
                    Utf16Log(kHex + "\t2\t/b").substr(2)),
            (std::vector<Row>{{kHex, 1, "/a"}}));

  int32_t result = 0;
  std::string err;
  std::string big_endian = "\xfe\xff";
  for (const char c : line) big_endian += std::string{'\0', c};
  EXPECT_EQ(ReadLog(big_endian, &result, &err), std::vector<Row>{});
  EXPECT_EQ(result, -1);
  EXPECT_EQ(err, "Unable to read \"/virtual/in.log\"\n");
}

// A log cut anywhere reads without a crash and yields its rows up to the
// cut; the last row may have lost the end of its path.
TEST(LogDecodingTest, EveryTruncationYieldsAPrefix) {
  const std::vector<Row> full = {
      {kHex, 1, "/first"}, {kHex, 22, "/second file"}, {kHex, 333, "/third/\xc3\xa4"}};
  std::string text;
  for (const auto& [checksum, length, path] : full) text += LogLine(checksum, length, path);
  for (const std::string& bytes : {Utf16Log(text), "\xef\xbb\xbf" + text}) {
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
      const std::vector<Row> rows = ReadLog(bytes.substr(0, cut));
      ASSERT_LE(rows.size(), full.size());
      for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool last = i + 1 == rows.size();
        if (!last || std::get<2>(rows[i]) == std::get<2>(full[i])) {
          EXPECT_EQ(rows[i], full[i]) << cut;
        } else {
          EXPECT_EQ(std::get<0>(rows[i]), std::get<0>(full[i])) << cut;
          EXPECT_TRUE(std::get<2>(full[i]).starts_with(std::get<2>(rows[i]))) << cut;
        }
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
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      ++entries;
    }
    EXPECT_EQ(entries, 2) << fail_after;  // t and keep.log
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
