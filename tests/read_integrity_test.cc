// A digest is recorded only for bytes that were read, from a file that held
// still: files written to while they are read (through the platform layer,
// and by a real writer), pseudo files whose size says nothing of their
// content. Every engine keeps the same rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/driver.h"
#include "support/digester.h"
#include "support/utf.h"
#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::FakeFilesPlatform;
using testing::LogLine;
using testing::Sha3Hex;
using testing::TempDir;
using testing::Utf16Log;

const std::string kOldDigest(128, 'e');

struct Row {
  std::string checksum;
  long long length = -1;
};

std::map<std::string, Row> Rows(const std::string& log_bytes) {
  std::map<std::string, Row> rows;
  std::istringstream lines(testing::LogText(log_bytes));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    rows[line.substr(tab2 + 1)] = {line.substr(0, tab1),
                                   std::stoll(line.substr(tab1 + 1, tab2 - tab1 - 1))};
  }
  return rows;
}

// Bytes that differ from position to position and from seed to seed.
std::string Content(char seed, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(seed + (i * 131) % 251 + i / 7919);
  }
  return bytes;
}

// The engines a file may be digested with: one stream per file (OpenSSL
// where the build has it), and on a processor with AVX-512 the eight vector
// lanes for small files and the single-stream vector code for big ones.
// Without AVX-512 the vector settings fall back to the one-stream engine.
struct Engine {
  const char* name;
  bool vector;
  std::size_t size;
};
constexpr Engine kEngines[] = {
    {"one stream", false, 200000},
    {"vector lanes", true, 200000},
    {"vector, alone", true, (std::size_t{16} << 20) + 1000},
};

std::string ChangedMessage(const std::string& path) {
  return "Unable to read \"" + path + "\": it changed while being read\n";
}

// A file written to between its open and the end of its read is read again;
// what is recorded is one whole version of it, with the length digested. A
// file that changes under every read keeps its old line and is named.
TEST(ReadIntegrityTest, FileChangedWhileReadIsReadAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> versions;
    std::set<int> still_opens;  // see FakeFilesPlatform
    int64_t size_at_open;       // -1: that of the version served
    // The content whose digest is recorded; none: the old line is kept.
    std::optional<std::string> recorded;
    int opens;  // reads the file gets
    int changed_reported;
  };
  for (const Engine& engine : kEngines) {
    const std::size_t n = engine.size;
    const std::string a = Content('a', n);
    const std::vector<Case> cases = {
        {"rewritten once", {a, Content('b', n)}, {}, -1, Content('b', n), 2, 1},
        // cp: truncated, then written again with the same bytes. A torn
        // read would differ from the old digest and be reported changed.
        {"copied over with the same bytes", {a, a.substr(0, n / 4), a}, {}, -1, a, 3, 0},
        // ... and read once while it is empty, before the copy writes.
        {"copied over, read while empty", {a, "", a}, {1}, -1, a, 3, 0},
        {"emptied for good", {a, ""}, {}, -1, "", 3, 1},
        {"truncated", {a, a.substr(0, 1000)}, {}, -1, a.substr(0, 1000), 2, 1},
        {"appended", {a, a + Content('z', 50000)}, {}, -1, a + Content('z', 50000), 2, 1},
        {"keeps changing",
         {a, Content('b', n), Content('c', n), Content('d', n)},
         {},
         -1,
         std::nullopt,
         3,
         0},
        // Times that did not move (a write within one tick of them), but
        // fewer bytes than the size at open.
        {"size at open differs", {a}, {}, static_cast<int64_t>(n) + 1, std::nullopt, 3, 0},
    };
    for (const Case& c : cases) {
      const std::string label = std::string(engine.name) + ", " + c.name;
      TempDir dir;
      dir.Write("t/file", "on disk, never read");
      const std::string path = dir / "t/file";
      dir.Write("old.log", Utf16Log(LogLine(Sha3Hex(a), static_cast<long long>(n), path)));
      FakeFilesPlatform platform;
      platform.versions[DecodeUtf8(path)] = c.versions;
      platform.still_opens[DecodeUtf8(path)] = c.still_opens;
      if (c.size_at_open >= 0) platform.size_at_open[DecodeUtf8(path)] = c.size_at_open;
      RunOrvane(
          {u"orvane", DecodeUtf8("-inputfile=" + (dir / "old.log")),
           DecodeUtf8("-outputfile=" + (dir / "new.log")), u"-showchanged", DecodeUtf8(dir / "t")},
          platform, {.workers = 2, .vector = engine.vector});
      const Row row = Rows(dir.Read("new.log"))[path];
      if (!c.recorded) {
        EXPECT_EQ(platform.err, ChangedMessage(path)) << label;
        EXPECT_EQ(row.checksum, Sha3Hex(a)) << label;
        EXPECT_EQ(row.length, static_cast<long long>(n)) << label;
      } else {
        EXPECT_EQ(platform.err, "") << label;
        EXPECT_EQ(row.checksum, Sha3Hex(*c.recorded)) << label;
        EXPECT_EQ(row.length, static_cast<long long>(c.recorded->size())) << label;
      }
      EXPECT_EQ(platform.OpenCount(DecodeUtf8(path)), c.opens) << label;
      EXPECT_EQ(platform.pauses, c.opens - 1) << label;
      EXPECT_NE(platform.out.find("----- Changed Files: " + std::to_string(c.changed_reported)),
                std::string::npos)
          << label << platform.out;
    }
  }
}

// The platform tells a file that was written to between its open and the
// end of its read by its size (its times may not move within one tick of
// the clock the file system keeps them by).
TEST(ReadIntegrityTest, PlatformTellsAFileWrittenToSinceItsOpen) {
  TempDir dir;
  const std::string path = dir / "f";
  const auto read_all = [](InputFile& file) {
    std::string bytes;
    char buffer[4096];
    for (int64_t n; (n = file.Read(buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  };
  struct Case {
    const char* name;
    std::ios::openmode mode;  // how the writer opens the file
    std::string write;
    bool unchanged;
  };
  const Case cases[] = {
      {"left alone", std::ios::app, "", true},
      {"appended", std::ios::app, "more", false},
      {"truncated and written shorter", std::ios::trunc, "ab", false},
  };
  for (const Case& c : cases) {
    dir.Write("f", "12345");
    std::unique_ptr<InputFile> file;
    ASSERT_EQ(testing::SystemPlatform().OpenForRead(DecodeUtf8(path), &file), IoStatus::kOk);
    EXPECT_EQ(file->Size(), 5) << c.name;
    {
      std::ofstream writer(path, std::ios::binary | std::ios::out | c.mode);
      writer << c.write;
    }
    const std::string bytes = read_all(*file);
    EXPECT_EQ(file->Unchanged(), c.unchanged) << c.name;
    if (c.unchanged) {
      EXPECT_EQ(bytes, "12345") << c.name;
    }
  }
}

// A file that grows faster than it can be read is not chased to an end that
// keeps moving: once it has yielded more than its size at open it is judged
// changed, and after three reads it keeps its old line.
TEST(ReadIntegrityTest, FileGrowingFasterThanItIsRead) {
  for (const Engine& engine : kEngines) {
    TempDir dir;
    dir.Write("t/endless", "on disk, never read");
    const std::string path = dir / "t/endless";
    dir.Write("old.log", Utf16Log(LogLine(kOldDigest, 7, path)));
    FakeFilesPlatform platform;
    platform.endless_files[DecodeUtf8(path)] = static_cast<int64_t>(engine.size);
    RunOrvane({u"orvane", DecodeUtf8("-inputfile=" + (dir / "old.log")),
               DecodeUtf8("-outputfile=" + (dir / "new.log")), DecodeUtf8(dir / "t")},
              platform, {.workers = 2, .vector = engine.vector});
    EXPECT_EQ(platform.err, ChangedMessage(path)) << engine.name;
    EXPECT_EQ(Rows(dir.Read("new.log"))[path].checksum, kOldDigest) << engine.name;
    EXPECT_EQ(platform.OpenCount(DecodeUtf8(path)), kReadAttempts) << engine.name;
  }
}

// A pseudo file reports a size that is not its length (0 for megabytes of
// /proc) and serves its content in short reads: all of it is digested and
// its length is the bytes read, whatever the listing said.
TEST(ReadIntegrityTest, PseudoFileIsReadToItsEnd) {
  for (const Engine& engine : kEngines) {
    TempDir dir;
    dir.Write("t/pseudo", "");  // listed with size 0
    const std::string path = dir / "t/pseudo";
    const std::string content = Content('p', engine.size);
    for (const std::string& argument : {path, dir / "t"}) {
      FakeFilesPlatform platform;
      platform.pseudo_files[DecodeUtf8(path)] = content;
      RunOrvane({u"orvane", DecodeUtf8(argument)}, platform, {.vector = engine.vector});
      EXPECT_EQ(platform.err, "") << engine.name;
      EXPECT_EQ(testing::AfterCounter(platform.out),
                Sha3Hex(content) + "\t" + std::to_string(content.size()) + "\t" + path + "\n")
          << engine.name << " " << argument;
    }
  }
}

// Another writer appends to a file while a run hashes it. Whether a read
// happens to fall between two writes is up to timing; what is recorded never
// is: either the digest of a prefix of the file with that prefix's length
// (the file only grows), or the old line with the file named.
TEST(ReadIntegrityTest, WriterAppendingDuringTheRun) {
  for (const Engine& engine : kEngines) {
    TempDir dir;
    dir.Write("t/growing", Content('g', engine.size));
    const std::string path = dir / "t/growing";
    dir.Write("old.log", Utf16Log(LogLine(kOldDigest, 1, path)));
    std::atomic<bool> stop{false};
    std::atomic<int> appends{0};
    std::thread writer([&] {
      std::ofstream file(path, std::ios::binary | std::ios::app);
      const std::string chunk = Content('w', 4096);
      while (!stop) {
        file.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        file.flush();
        ++appends;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    while (appends == 0) std::this_thread::yield();
    FakeFilesPlatform platform;  // the real files, with the output captured
    RunOrvane({u"orvane", DecodeUtf8("-inputfile=" + (dir / "old.log")),
               DecodeUtf8("-outputfile=" + (dir / "new.log")), DecodeUtf8(dir / "t")},
              platform, {.workers = 2, .vector = engine.vector});
    stop = true;
    writer.join();
    const std::string content = dir.Read("t/growing");
    const Row row = Rows(dir.Read("new.log"))[path];
    if (platform.err.empty()) {
      ASSERT_GE(row.length, static_cast<long long>(engine.size)) << engine.name;
      ASSERT_LE(row.length, static_cast<long long>(content.size())) << engine.name;
      EXPECT_EQ(row.checksum, Sha3Hex(content.substr(0, static_cast<std::size_t>(row.length))))
          << engine.name;
    } else {
      EXPECT_EQ(platform.err, ChangedMessage(path)) << engine.name;
      EXPECT_EQ(row.checksum, kOldDigest) << engine.name;
    }
  }
}

}  // namespace
}  // namespace orvane
