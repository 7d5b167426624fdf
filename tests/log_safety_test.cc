// A master log keeps every row whatever happens to a run: another run
// writing it at the same time, damage, no threads, no memory, leftovers of
// killed runs, digests in mixed letter case.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "app/console.h"
#include "app/driver.h"
#include "app/orvane.h"
#include "support/utf.h"
#include "tests/allocation_failure.h"
#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::AfterCounter;
using testing::FakeFilesPlatform;
using testing::LogLine;
using testing::Sha3Hex;
using testing::TempDir;
using testing::Utf16Log;

const std::string kHex = [] {
  std::string hex;
  for (int i = 0; i < 8; ++i) hex += "0123456789abcdef";
  return hex;
}();

std::u16string U(const std::string& text) { return DecodeUtf8(text); }

// A tree of a few files, and the log lines a run over it writes.
class LogSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 12; ++i) dir_.Write("t/f" + std::to_string(i), std::string(i * 7, 'x'));
  }
  std::string TreeLines() const {
    std::string lines;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("f" + std::to_string(i));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      const int i = std::stoi(name.substr(1));
      const std::string content(i * 7, 'x');
      lines +=
          LogLine(Sha3Hex(content), static_cast<long long>(content.size()), dir_ / ("t/" + name));
    }
    return lines;
  }
  TempDir dir_;
};

// Two runs over two folders that share one master log, started together
// again and again as two processes: every run's update is in the log
// afterwards.
TEST_F(LogSafetyTest, RunsAtOnceKeepEveryUpdate) {
#ifdef _WIN32
  constexpr int kRounds = 4;  // each start of a program costs seconds under Wine
#else
  constexpr int kRounds = 25;
#endif
  const std::string log = dir_ / "master.log";
  for (int round = 0; round < kRounds; ++round) {
    const std::string a = "a" + std::to_string(round);
    const std::string b = "b" + std::to_string(round);
    dir_.Write("A/f", a);
    dir_.Write("B/f", b);
    std::thread other([&] {
      testing::RunProgram({"-inputfile=" + log, "-outputfile=" + log, dir_ / "B"});
    });
    testing::RunProgram({"-inputfile=" + log, "-outputfile=" + log, dir_ / "A"});
    other.join();
    EXPECT_EQ(testing::LogText(dir_.Read("master.log")),
              LogLine(Sha3Hex(a), static_cast<long long>(a.size()), dir_ / "A/f") +
                  LogLine(Sha3Hex(b), static_cast<long long>(b.size()), dir_ / "B/f"))
        << round;
  }
}

TEST_F(LogSafetyTest, OneWriterAtATime) {
  const std::u16string log = U(dir_ / "m.log");
  Platform& platform = testing::SystemPlatform();
  std::unique_ptr<LogLock> first, second;
  ASSERT_EQ(platform.LockLog(log, false, &first), LockStatus::kLocked);
  EXPECT_TRUE(dir_.Exists("m.log.lock"));
  EXPECT_EQ(platform.LockLog(log, false, &second), LockStatus::kBusy);
  EXPECT_EQ(second, nullptr);
  first.reset();
  EXPECT_EQ(platform.LockLog(log, false, &second), LockStatus::kLocked);
  // The lock file is one of the run's own files: a run over the folder that
  // holds it never hashes it.
  FakeFilesPlatform run_platform;
  EXPECT_EQ(
      RunOrvane({u"orvane", u"-outputfile=" + U(dir_ / "other.log"), U(dir_.path())}, run_platform),
      0);
}

// Every shape of damage is named by its line, and the master log that was
// read is never replaced by one that lacks or alters its rows.
TEST_F(LogSafetyTest, DamagedInputLogIsNeverReplaced) {
  const std::string good = LogLine(kHex, 1, "/elsewhere/a") + LogLine(kHex, 2, "/elsewhere/b");
  const std::string utf8_text = good;  // the same lines re-saved as UTF-8 without a mark
  std::string big_endian;
  for (const char c : good) big_endian += std::string{'\0', c};
  std::string random_bytes;
  uint32_t state = 12345;
  for (int i = 0; i < 3000; ++i) {
    state = state * 1103515245 + 12345;
    random_bytes += static_cast<char>(state >> 24);
  }
  const std::string long_path = "/" + std::string(5005, 'p');
  struct Case {
    const char* name;
    std::string bytes;
    int line;
  };
  const std::vector<Case> cases = {
      {"UTF-8 without a mark", utf8_text, 1},
      {"UTF-16BE without a mark", big_endian, 1},
      {"random bytes", random_bytes, 1},
      {"last line cut off", Utf16Log(good + kHex + "\t3\t/elsewhere/c"), 3},
      {"127 digits", Utf16Log(good + kHex.substr(1) + "\t3\t/elsewhere/c\r\n"), 3},
      {"129 digits", Utf16Log(kHex + "f\t3\t/elsewhere/c\r\n" + good), 1},
      {"23-digit length", Utf16Log(good + kHex + "\t12345678901234567890123\t/c\r\n"), 3},
      {"path of 5,006 characters", Utf16Log(good + LogLine(kHex, 3, long_path) + good), 3},
      {"rows after a Ctrl-Z",
       Utf16Log(LogLine(kHex, 1, "/elsewhere/a") + "\x1a" + LogLine(kHex, 2, "/elsewhere/b")), 2},
  };
  for (const Case& c : cases) {
    dir_.Write("m.log", c.bytes);
    FakeFilesPlatform platform;
    const std::u16string log = U(dir_ / "m.log");
    EXPECT_EQ(RunOrvane({u"orvane", u"-inputfile=" + log, u"-outputfile=" + log, U(dir_ / "t")},
                        platform),
              1)
        << c.name;
    EXPECT_EQ(dir_.Read("m.log"), c.bytes) << c.name;
    EXPECT_EQ(platform.err, "Unable to read \"" + (dir_ / "m.log") + "\": line " +
                                std::to_string(c.line) + " is not a checksum log line\n" +
                                "Unable to write \"" + (dir_ / "m.log") +
                                "\": it is the input log, which could not be read\n")
        << c.name;
  }
}

// A platform on which only `threads` threads can be started.
class FewThreadsPlatform : public FakeFilesPlatform {
 public:
  explicit FewThreadsPlatform(int threads) : left_(threads) {}
  bool StartThread(std::function<void()> body, std::thread* thread) override {
    if (left_-- <= 0) return false;
    return FakeFilesPlatform::StartThread(std::move(body), thread);
  }

 private:
  std::atomic<int> left_;
};

TEST_F(LogSafetyTest, WithoutThreadsEveryFileIsStillHashed) {
  const std::string old_log = Utf16Log(LogLine(kHex, 5, "/elsewhere/kept"));
  for (const int threads : {0, 1, 3}) {
    for (const bool vector : {false, true}) {
      dir_.Write("m.log", old_log);
      FewThreadsPlatform platform(threads);
      const std::u16string log = U(dir_ / "m.log");
      EXPECT_EQ(RunOrvane({u"orvane", u"-inputfile=" + log, u"-outputfile=" + log, U(dir_ / "t")},
                          platform, RunSettings{.workers = 4, .vector = vector}),
                0);
      EXPECT_EQ(dir_.Read("m.log"), Utf16Log(LogLine(kHex, 5, "/elsewhere/kept") + TreeLines()))
          << threads;
      EXPECT_EQ(platform.err, "") << threads;
    }
  }
}

// Memory that runs out anywhere while the old rows are carried never
// shortens the master log: either every row is carried and written, or the
// log is left as it was and the run exits 1.
TEST_F(LogSafetyTest, OutOfMemoryWhileCarryingLosesNoRow) {
  std::string lines;
  for (int i = 0; i < 300; ++i) lines += LogLine(kHex, i, "/elsewhere/" + std::to_string(1000 + i));
  const std::string old_log = Utf16Log(lines);
  int refused = 0;
  for (long first = 1; first < 400; first += 3) {
    dir_.Write("m.log", old_log);
    FakeFilesPlatform platform;
    const std::u16string log = U(dir_ / "m.log");
    bool was_refused = false;
    {
      Console console(platform);
      COrvane checker(platform, console);
      checker.SetOutputFile(log);
      checker.LockOutputFile();
      ASSERT_EQ(checker.SetInputFile(log), 300);
      {
        testing::FailAllocations fail(first);
        checker.CopyFromInputToOuput();
        was_refused = fail.refused();
      }
      checker.ExportHashes();
      EXPECT_EQ(checker.ExportFailed(), was_refused) << first;
      EXPECT_EQ(checker.RunFailed(), was_refused) << first;
    }
    refused += was_refused;
    EXPECT_EQ(dir_.Read("m.log"), old_log) << first;
    if (was_refused) {
      EXPECT_NE(platform.err.find("Unable to write \"" + (dir_ / "m.log") +
                                  "\": out of memory while carrying over the old log's rows\n"),
                std::string::npos)
          << platform.err;
    }
  }
  EXPECT_GT(refused, 0);
}

// A whole run with memory running out at one allocation after another: the
// log is replaced only by one that holds every row.
TEST_F(LogSafetyTest, OutOfMemoryAnywhereInARunLosesNoRow) {
  const std::string old_lines = LogLine(kHex, 5, "/elsewhere/kept");
  const std::string old_log = Utf16Log(old_lines);
  const std::string new_log = Utf16Log(old_lines + TreeLines());
  int refused = 0;
  for (long first = 1; first < 3000; first += 37) {
    dir_.Write("m.log", old_log);
    FakeFilesPlatform platform;
    platform.err.reserve(1 << 16);
    platform.out.reserve(1 << 16);
    const std::u16string log = U(dir_ / "m.log");
    const std::vector<std::u16string> args = {u"orvane", u"-inputfile=" + log,
                                              u"-outputfile=" + log, U(dir_ / "t")};
    int code = -1;
    bool was_refused = false;
    {
      testing::FailAllocations fail(first);
      code = RunOrvane(args, platform, RunSettings{.workers = 1});
      was_refused = fail.refused();
    }
    refused += was_refused;
    const std::string written = dir_.Read("m.log");
    if (code == 0) {
      EXPECT_EQ(written, new_log) << first;
    } else {
      EXPECT_EQ(code, 1) << first;
      EXPECT_TRUE(written == old_log || written == new_log) << first;
    }
  }
  EXPECT_GT(refused, 0);
}

// A new log that a killed run left behind is never taken for a file to
// guard.
TEST_F(LogSafetyTest, LeftoverOfAKilledRunIsNotHashed) {
  dir_.Write("t/.orvane-0123abcd.tmp", "half a log");
  dir_.Write("t/.orvane-notatemp.tmp", "a file");
  FakeFilesPlatform platform;
  RunOrvane({u"orvane", U(dir_ / "t")}, platform);
  const std::string list = AfterCounter(platform.out);
  EXPECT_EQ(list.find(".orvane-0123abcd.tmp"), std::string::npos) << list;
  EXPECT_NE(list.find(".orvane-notatemp.tmp"), std::string::npos) << list;
}

// Two equal digests in different letter case (one from a hand-edited log)
// are one group, whatever digests sort between them exactly.
TEST_F(LogSafetyTest, DoublesIgnoreLetterCase) {
  std::string content;
  std::string digest;
  for (int i = 0;; ++i) {
    content = "dup" + std::to_string(i);
    digest = Sha3Hex(content);
    if (digest[0] >= 'a' && digest[0] <= 'e') break;
  }
  std::string upper = digest;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // "F000..." sorts between the upper-case and the lower-case digest.
  const std::string between = "F" + std::string(127, '0');
  dir_.Write("d/dup", content);
  dir_.Write("m.log", Utf16Log(LogLine(upper, 4, "/elsewhere/copy") +
                               LogLine(between, 1, "/elsewhere/other")));
  FakeFilesPlatform platform;
  RunOrvane({u"orvane", u"-inputfile=" + U(dir_ / "m.log"), u"-showdouble", U(dir_ / "d")},
            platform);
  const std::string out = platform.out;
  const std::string report = out.substr(out.find("\n\n----- Double Files:"));
  const std::string first = "/elsewhere/copy";
  const std::string second = dir_ / "d/dup";
  EXPECT_EQ(report, "\n\n----- Double Files: 2 -----\n" +
                        (first < second ? first + "\n" + second : second + "\n" + first) + "\n\n")
      << out;
}

}  // namespace
}  // namespace orvane
