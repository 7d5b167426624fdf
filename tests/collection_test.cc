// Hash collection with faults injected through the platform layer, and
// names that a log line cannot hold.
#include <gtest/gtest.h>

#include <string>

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
  EXPECT_EQ(AfterCounter(platform.out),
            Sha3Hex("a") + "\t1\t" + (dir / "t/a") + "\n" + Sha3Hex("z") + "\t1\t" + (dir / "t/z") + "\n");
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
  EXPECT_EQ(RunOrvane({u"orvane", DecodeUtf8(dir / "t/")}, platform), 0);
  EXPECT_EQ(AfterCounter(platform.out), Sha3Hex("t/a") + "\t3\t" + (dir / "t/a") + "\n" +
                                            Sha3Hex("t/z") + "\t3\t" + (dir / "t/z") + "\n");
  EXPECT_NE(platform.err.find("Unable to read \"" + (dir / "t/failing") + "\"\n"),
            std::string::npos);
  const std::size_t report = platform.err.find("Exception in COrvane, line ");
  ASSERT_NE(report, std::string::npos) << platform.err;
  EXPECT_NE(platform.err.find("GetHashFromDirectory", report), std::string::npos);
  EXPECT_NE(platform.err.find(": listing failed on purpose\n", report), std::string::npos);
}

// A name with a line break would corrupt the log: it is named on standard
// error and skipped; a TAB in a name is fine.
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

}  // namespace
}  // namespace orvane
