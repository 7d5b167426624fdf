#include "support/digester.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/file_digester.h"
#include "support/utf.h"
#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::FakeFilesPlatform;
using testing::TempDir;

std::string Hex(const std::u16string& text) { return EncodeUtf8(text); }

// Known answers from FIPS 202 and its example values, and messages around
// the 72-byte rate of SHA3-512, checked against OpenSSL's one-shot digest.
TEST(DigesterTest, KnownAnswersAndRateBoundaries) {
  FakeFilesPlatform platform;
  CDigester digester(platform);
  EXPECT_EQ(Hex(digester.DigestBytesToHex("")),
            "a69f73cca23a9ac5c8b567dc185a756e97c982164fe25859e0d1dcc1475c80a6"
            "15b2123af1f5f94c11e3e9402c3ac558f500199d95b6d3e301758586281dcd26");
  EXPECT_EQ(Hex(digester.DigestBytesToHex("abc")),
            "b751850b1a57168a5693cd924b6b096e08f621827444f70d884f5d0240d2712e"
            "10e116e9192af3c91a7ec57647e3934057340b4cf408d5a56592f8274eec53f0");
  for (const std::size_t size : {71u, 72u, 73u, 144u, 200u}) {
    const std::string message(size, static_cast<char>('a' + size % 26));
    EXPECT_EQ(Hex(digester.DigestBytesToHex(message)), testing::Sha3Hex(message)) << size;
  }
}

// A file larger than one read block, read through the platform, gives the
// same digest as the bytes in memory; so does a file that ends exactly on a
// block boundary.
TEST(DigesterTest, FilesAcrossReadBlocks) {
  TempDir dir;
  std::mt19937 random(7);
  for (const std::size_t size :
       {std::size_t{0}, CDigester::kReadBlock, CDigester::kReadBlock * 2 + 13}) {
    std::string content(size, '\0');
    for (char& c : content) c = static_cast<char>(random());
    dir.Write("f", content);
    CDigester digester(testing::SystemPlatform());
    std::u16string hex;
    ASSERT_EQ(digester.DigestFileToHex(DecodeUtf8(dir / "f"), &hex), IoStatus::kOk);
    EXPECT_EQ(Hex(hex), testing::Sha3Hex(content)) << size;
  }
}

// What cannot be read gives no digest, and nothing blocks: a FIFO without a
// writer and a dangling link (POSIX), a directory, a missing file, a read
// error.
TEST(DigesterTest, UnreadableInputsFailWithoutBlocking) {
  TempDir dir;
#ifndef _WIN32
  dir.Fifo("fifo");
  dir.Symlink("nowhere", "dangling");
#endif
  dir.MakeDir("sub");
  dir.Write("file", std::string(5000, 'x'));
  FakeFilesPlatform platform;
  platform.read_fails_after[DecodeUtf8(dir / "file")] = 4096;
  CDigester digester(platform);
  struct Case {
    std::string name;
    IoStatus expected;
  };
  std::vector<Case> cases = {Case{"sub", IoStatus::kFailed}, Case{"missing", IoStatus::kNotFound},
                             Case{"file", IoStatus::kFailed}};
#ifndef _WIN32
  cases.push_back({"fifo", IoStatus::kFailed});
  cases.push_back({"dangling", IoStatus::kNotFound});
#endif
  for (const Case& c : cases) {
    std::u16string hex = u"old";
    EXPECT_EQ(digester.DigestFileToHex(DecodeUtf8(dir / c.name), &hex), c.expected) << c.name;
    EXPECT_TRUE(hex.empty()) << c.name;
  }
}

// The entry point, one file at a time and side by side (the eight lanes
// where the processor has them): every job gets exactly one outcome, with the
// digest of the file's bytes and their count, whatever the mix of sizes,
// missing files and jobs that come only after the digester asked without
// waiting.
TEST(DigesterTest, EntryPointDigestsEveryJobOnce) {
  TempDir dir;
  std::mt19937 random(11);
  std::vector<std::string> names;
  std::map<std::string, std::string> contents;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{71}, std::size_t{72}, std::size_t{100000}, std::size_t{3},
        std::size_t{16} << 20, std::size_t{5000}, std::size_t{300000}, std::size_t{1}}) {
    const std::string name = "f" + std::to_string(names.size());
    std::string content(size, '\0');
    for (char& c : content) c = static_cast<char>(random());
    dir.Write(name, content);
    names.push_back(name);
    contents[name] = content;
  }
  names.push_back("missing");
  for (const bool side_by_side : {false, true}) {
    SCOPED_TRACE(side_by_side);
    const std::unique_ptr<FileDigester> digester =
        MakeFileDigester(testing::SystemPlatform(), side_by_side);
    std::vector<std::u16string> paths;
    for (const std::string& name : names) paths.push_back(DecodeUtf8(dir / name));
    std::size_t given = 0;
    std::map<uint64_t, int> outcomes;
    digester->Run(
        [&](bool wait, DigestJob* job) {
          // Every third ask without waiting finds no job ready.
          if (given == paths.size() || (!wait && given % 3 == 2 && random() % 2 == 0)) {
            return false;
          }
          *job = DigestJob{paths[given], given % 2 == 0 ? -1 : 0, given};
          ++given;
          return true;
        },
        [&](uint64_t tag, IoStatus status, std::u16string hex, int64_t length) {
          ++outcomes[tag];
          const std::string& name = names[tag];
          if (name == "missing") {
            EXPECT_EQ(status, IoStatus::kNotFound);
            EXPECT_TRUE(hex.empty());
            EXPECT_EQ(length, -1);
            return;
          }
          ASSERT_EQ(status, IoStatus::kOk) << name;
          EXPECT_EQ(Hex(hex), testing::Sha3Hex(contents[name])) << name;
          EXPECT_EQ(length, static_cast<int64_t>(contents[name].size())) << name;
        });
    ASSERT_EQ(outcomes.size(), names.size());
    for (const auto& [tag, count] : outcomes) EXPECT_EQ(count, 1) << names[tag];
    // One file on the caller's thread.
    std::u16string hex;
    int64_t length = 0;
    EXPECT_EQ(digester->DigestFile(paths[3], -1, &hex, &length), IoStatus::kOk);
    EXPECT_EQ(Hex(hex), testing::Sha3Hex(contents[names[3]]));
    EXPECT_EQ(length, 100000);
    EXPECT_EQ(digester->DigestFile(DecodeUtf8(dir / "missing"), 5, &hex, &length),
              IoStatus::kNotFound);
    EXPECT_TRUE(hex.empty());
  }
}

}  // namespace
}  // namespace orvane
