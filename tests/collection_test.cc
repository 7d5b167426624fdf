// Hash collection with faults injected through the platform layer, and
// names that a log line cannot hold.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/driver.h"
#include "support/utf.h"
#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::AfterCounter;
using testing::FakeFilesPlatform;
using testing::Sha3Hex;
using testing::TempDir;

// A read error part way through a file leaves no row and names the file; a
// file that vanished between listing and reading is simply gone. The run
// goes on with the other files either way.
TEST(CollectionTest, ReadErrorsAndVanishedFiles) {
  TempDir dir;
  dir.Write("t/a", "a");
  dir.Write("t/broken", std::string(3 << 20, 'b'));
  dir.Write("t/vanished", "v");
  dir.Write("t/z", "z");
  FakeFilesPlatform platform;
  platform.read_fails_after[DecodeUtf8(dir / "t/broken")] = 1 << 20;
  platform.open_failures[DecodeUtf8(dir / "t/vanished")] = IoStatus::kNotFound;
  EXPECT_EQ(RunOrvane({u"orvane", DecodeUtf8(dir / "t")}, platform), 0);
  EXPECT_EQ(platform.err, "Unable to read \"" + (dir / "t/broken") + "\"\n");
  EXPECT_EQ(AfterCounter(platform.out), Sha3Hex("a") + "\t1\t" + (dir / "t/a") + "\n" +
                                            Sha3Hex("z") + "\t1\t" + (dir / "t/z") + "\n");
  EXPECT_NE(platform.out.find("\r2"), std::string::npos);
  EXPECT_EQ(platform.out.find("\r3"), std::string::npos);
}

// A folder that vanishes between its listing and its descent is gone with
// its files, in silence; one that fails to list is named; an exception in
// the descent is reported as one line and the run goes on.
TEST(CollectionTest, FoldersVanishingFailingOrThrowing) {
  TempDir dir;
  for (const char* name : {"t/a", "t/gone/x", "t/failing/y", "t/throwing/z", "t/z"}) {
    dir.Write(name, name);
  }
  FakeFilesPlatform platform;
  platform.list_failures[DecodeUtf8(dir / "t/gone")] = IoStatus::kNotFound;
  platform.list_failures[DecodeUtf8(dir / "t/failing")] = IoStatus::kFailed;
  platform.throw_on_list = DecodeUtf8(dir / "t/throwing");
  // The exception may have cost rows: the run says so with its exit code.
  EXPECT_EQ(RunOrvane({u"orvane", DecodeUtf8(dir / "t/")}, platform), 1);
  EXPECT_EQ(AfterCounter(platform.out), Sha3Hex("t/a") + "\t3\t" + (dir / "t/a") + "\n" +
                                            Sha3Hex("t/z") + "\t3\t" + (dir / "t/z") + "\n");
  EXPECT_NE(platform.err.find("Unable to read \"" + (dir / "t/failing") + "\"\n"),
            std::string::npos);
  const std::size_t report = platform.err.find("Exception in COrvane, line ");
  ASSERT_NE(report, std::string::npos) << platform.err;
  EXPECT_NE(platform.err.find("GetHashFromDirectory", report), std::string::npos);
  EXPECT_NE(platform.err.find(": listing failed on purpose\n", report), std::string::npos);
}

// An exception while a file is digested fails that file: the run reports it
// and exits with 1, and the worker goes on with the files after it, with
// every engine and any number of workers (a run must never wait for files
// that a worker took with it).
TEST(CollectionTest, ExceptionWhileDigestingFailsThatFileOnly) {
  struct Setting {
    int workers;
    bool vector;
  };
  for (const auto [workers, vector] :
       {Setting{1, false}, Setting{1, true}, Setting{2, false}, Setting{2, true}}) {
    const std::string label = std::to_string(workers) + (vector ? " vector" : " one stream");
    TempDir dir;
    std::string expected;
    for (const char* name : {"t/a", "t/b", "t/c", "t/d", "t/e", "t/f"}) {
      dir.Write(name, name);
      if (std::string(name) != "t/b") expected += Sha3Hex(name) + "\t3\t" + (dir / name) + "\n";
    }
    FakeFilesPlatform platform;
    platform.throw_on_open = DecodeUtf8(dir / "t/b");
    EXPECT_EQ(RunOrvane({u"orvane", DecodeUtf8(dir / "t/")}, platform,
                        {.workers = workers, .vector = vector}),
              1)
        << label;
    EXPECT_EQ(AfterCounter(platform.out), expected) << label;
    EXPECT_NE(platform.err.find(": opening failed on purpose\n"), std::string::npos)
        << label << platform.err;
  }
}

#ifndef _WIN32
// A name with a line break would corrupt the log: it is named on standard
// error and skipped; a TAB in a name is fine. (Windows allows neither in a
// name.)
TEST(CollectionTest, LineBreaksInNamesAreSkipped) {
  TempDir dir;
  dir.Write("t/line\nbreak", "x");
  dir.Write("t/carriage\rreturn", "y");
  dir.Write("t/tab\there", "z");
  const testing::RunResult run = testing::RunProgram({dir / "t"});
  EXPECT_EQ(AfterCounter(run.out), Sha3Hex("z") + "\t1\t" + (dir / "t/tab\there") + "\n");
  EXPECT_NE(run.err.find("Skipped \"" + (dir / "t/line?break") + "\""), std::string::npos);
  EXPECT_NE(run.err.find("Skipped \"" + (dir / "t/carriage?return") + "\""), std::string::npos);
}
#endif

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// One worker or several, vector engines or not: every byte of standard
// output, standard error and the log is the same, a file that fails to read
// in the middle included.
TEST(CollectionTest, ManyWorkersChangeNothing) {
  TempDir dir;
  for (int d = 0; d < 8; ++d) {
    for (int f = 0; f < 60; ++f) {
      dir.Write("t/d" + std::to_string(d) + "/f" + std::to_string(f),
                std::string(static_cast<std::size_t>(f * 977 % 70000), static_cast<char>('a' + d)));
    }
  }
  dir.Write("t/d3/dup", std::string(977, 'd'));
  dir.Write("t/d5/big", std::string(17 << 20, 'B'));  // digested alone, not in a lane
  std::string first_out, first_err, first_log;
  struct Setting {
    int workers;
    bool vector;
  };
  for (const auto [workers, vector] : {Setting{1, false}, Setting{1, true}, Setting{2, true},
                                       Setting{7, true}, Setting{3, false}}) {
    FakeFilesPlatform platform;
    platform.read_fails_after[DecodeUtf8(dir / "t/d4/f31")] = 1000;
    const std::u16string log = DecodeUtf8(dir / ("w" + std::to_string(workers) + ".log"));
    RunOrvane({u"orvane", u"-outputfile=" + log, u"-subdirs", u"-showdouble", u"-shownew",
               DecodeUtf8(dir / "t")},
              platform, {.workers = workers, .vector = vector});
    const std::string log_bytes = dir.Read("w" + std::to_string(workers) + ".log");
    if (workers == 1 && !vector) {
      first_out = platform.out;
      first_err = platform.err;
      first_log = log_bytes;
      EXPECT_EQ(platform.err, "Unable to read \"" + (dir / "t/d4/f31") + "\"\n");
      EXPECT_NE(platform.out.find("\r481"), std::string::npos);
      EXPECT_EQ(platform.out.find("\r482"), std::string::npos);
    } else {
      EXPECT_EQ(platform.out, first_out) << workers;
      EXPECT_EQ(platform.err, first_err) << workers;
      EXPECT_EQ(log_bytes, first_log) << workers;
    }
  }
}

}  // namespace
}  // namespace orvane

namespace orvane {
namespace {

// Opens that take a moment, so that files wait in the queue for a worker
// (a hint is given only to files that wait) however fast the machine.
class SlowOpensPlatform final : public FakeFilesPlatform {
 public:
  IoStatus OpenForRead(WStringView path, std::unique_ptr<InputFile>* file) override {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    return FakeFilesPlatform::OpenForRead(path, file);
  }
};

// The files queued next are hinted to the system before the workers read
// them, which changes no byte of the output: a file larger than a hint's
// reach is read whole and right, a run of one worker, one file at a time,
// hints nothing, and a hint that fails for want of memory is passed over
// (the hint threads must not end the process).
TEST(CollectionTest, HintsAheadChangeNothing) {
  TempDir dir;
  for (int f = 0; f < 300; ++f) {
    dir.Write(
        "t/d" + std::to_string(f % 5) + "/f" + std::to_string(f),
        std::string(static_cast<std::size_t>(f * 389 % 9000), static_cast<char>('a' + f % 7)));
  }
  std::string big(9 << 20, 'x');
  for (std::size_t i = 0; i < big.size(); i += 4093) big[i] = static_cast<char>(i / 4093);
  dir.Write("t/d2/big", big);
  std::string first_out;
  struct Setting {
    int workers;
    bool hints_throw;
  };
  for (const auto [workers, hints_throw] :
       {Setting{1, false}, Setting{2, false}, Setting{6, false}, Setting{2, true}}) {
    SlowOpensPlatform platform;
    platform.throw_on_hint = hints_throw;
    RunOrvane({u"orvane", u"-subdirs", DecodeUtf8(dir / "t")}, platform,
              {.workers = workers, .vector = workers != 1});
    EXPECT_EQ(platform.err, "") << workers;
    const std::size_t hints = platform.Hinted().size();
    if (workers == 1) {
      first_out = platform.out;
      EXPECT_EQ(hints, 0u);
      EXPECT_EQ(platform.ListHinted().size(), 0u);
      EXPECT_NE(first_out.find(Sha3Hex(big) + "\t" + std::to_string(big.size()) + "\t" +
                               (dir / "t/d2/big") + "\n"),
                std::string::npos);
    } else {
      EXPECT_EQ(platform.out, first_out) << workers;
      EXPECT_GT(hints, 0u) << workers;
      if (!hints_throw) {
        EXPECT_EQ(platform.ListHinted().size(), 5u) << workers;  // t/d0 to t/d4
      }
    }
  }
}

// The walk hints the folders it will enter before it lists them; folders it
// leaves out are never touched, not even by a hint.
TEST(CollectionTest, ExcludedFoldersAreNotHinted) {
  TempDir dir;
  for (const char* name : {"t/a/f", "t/a/skip/f", "t/skip/f", "t/skip/deeper/f", "t/b/c/f"}) {
    dir.Write(name, name);
  }
  SlowOpensPlatform platform;
  RunOrvane({u"orvane", u"-subdirs", u"-exclude=skip", DecodeUtf8(dir / "t")}, platform,
            {.workers = 2, .vector = true});
  EXPECT_EQ(platform.err, "");
  const std::set<std::u16string> expected = {DecodeUtf8(dir / "t/a"), DecodeUtf8(dir / "t/b"),
                                             DecodeUtf8(dir / "t/b/c")};
  EXPECT_EQ(platform.ListHinted(), expected);
}

// A file removed after its hint and before its read is simply gone: no row,
// no message, and the rows of the other files as they would be without it.
// (Whether a worker or the hint reaches a file first varies from run to
// run: a file read before its hint removed it keeps its row.)
TEST(CollectionTest, FileVanishingAfterItsHintLeavesNoRow) {
  TempDir dir;
  std::vector<std::string> names;
  for (int f = 0; f < 400; ++f) {
    names.push_back("t/f" + std::string(f < 10 ? "00" : f < 100 ? "0" : "") + std::to_string(f));
    dir.Write(names.back(), "content " + std::to_string(f % 50));
  }
  SlowOpensPlatform platform;
  for (std::size_t f = 0; f < names.size(); f += 3) {
    platform.vanish_on_hint.insert(DecodeUtf8(dir / names[f]));
  }
  RunOrvane({u"orvane", DecodeUtf8(dir / "t")}, platform, {.workers = 2, .vector = true});
  EXPECT_EQ(platform.err, "");
  const std::set<std::u16string> hinted = platform.Hinted();
  std::string expected;
  int gone = 0;
  for (std::size_t f = 0; f < names.size(); ++f) {
    const std::u16string path = DecodeUtf8(dir / names[f]);
    const std::string row =
        Sha3Hex("content " + std::to_string(f % 50)) + "\t" +
        std::to_string(std::string("content " + std::to_string(f % 50)).size()) + "\t" +
        (dir / names[f]) + "\n";
    if (platform.vanish_on_hint.count(path) != 0 && hinted.count(path) != 0 &&
        platform.out.find(row) == std::string::npos) {
      ++gone;
      continue;  // removed before its read
    }
    expected += row;
  }
  EXPECT_EQ(AfterCounter(platform.out), expected);
  EXPECT_GT(gone, 0) << "no file was removed before its read";
}

// A file big enough to be digested alone, read block by block while the
// previous block is digested: a read error part way through still leaves no
// row and names the file, and a file that reads whole gives its digest.
TEST(CollectionTest, BigFileFailingPartWay) {
  TempDir dir;
  const std::string big(20 << 20, 'b');
  dir.Write("t/big", big);
  dir.Write("t/broken", big);
  for (const bool vector : {false, true}) {
    FakeFilesPlatform platform;
    platform.read_fails_after[DecodeUtf8(dir / "t/broken")] = 9 << 20;
    RunOrvane({u"orvane", DecodeUtf8(dir / "t")}, platform, {.workers = 2, .vector = vector});
    EXPECT_EQ(platform.err, "Unable to read \"" + (dir / "t/broken") + "\"\n") << vector;
    EXPECT_EQ(AfterCounter(platform.out),
              Sha3Hex(big) + "\t" + std::to_string(big.size()) + "\t" + (dir / "t/big") + "\n")
        << vector;
  }
}

}  // namespace
}  // namespace orvane
