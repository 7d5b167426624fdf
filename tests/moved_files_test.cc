// -showmoved: files of the deleted report and of the new report with the
// same length and checksum are reported as moved, in pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::AfterCounter;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;

TEST(MovedFilesTest, DeletedAndNewFilesOfOneContentArePaired) {
  TempDir dir;
  // Before: the tree as the old log saw it.
  dir.Write("t/old name.txt", "renamed");
  dir.Write("t/photos/1.jpg", "photo one");
  dir.Write("t/photos/2.jpg", "photo two");
  dir.Write("t/twin/a", "twin");
  dir.Write("t/twin/b", "twin");
  dir.Write("t/empty", "");
  dir.Write("t/edited.txt", "first draft");
  ASSERT_EQ(RunProgram({"-outputfile=" + (dir / "m.log"), "-subdirs", dir / "t"}).exit_code, 0);
  // A rename, a folder moved, one of two identical files moved (the other
  // stays: it is neither deleted nor new), an empty file renamed (empty
  // files never count), and a file moved and changed (not a move).
  dir.Remove("t/old name.txt");
  dir.Write("t/new name.txt", "renamed");
  for (const char* photo : {"1.jpg", "2.jpg"}) {
    dir.Remove(std::string("t/photos/") + photo);
    dir.Write(std::string("t/pictures/2014/") + photo,
              std::string("photo ") + (photo[0] == '1' ? "one" : "two"));
  }
  dir.Remove("t/photos");
  dir.Remove("t/twin/b");
  dir.Write("t/twin moved/b", "twin");
  dir.Remove("t/empty");
  dir.Write("t/empty renamed", "");
  dir.Remove("t/edited.txt");
  dir.Write("t/drafts/edited.txt", "second draft");

  const auto t = [&](const std::string& relative) { return dir / ("t/" + relative); };
  const std::string deleted = "\n\n----- Deleted Files: 6 -----\n" + t("edited.txt") + "\n" +
                              t("empty") + "\n" + t("old name.txt") + "\n" + t("photos/1.jpg") +
                              "\n" + t("photos/2.jpg") + "\n" + t("twin/b") + "\n";
  const std::string added = "\n\n----- New Files: 6 -----\n" + t("drafts/edited.txt") + "\n" +
                            t("empty renamed") + "\n" + t("new name.txt") + "\n" +
                            t("pictures/2014/1.jpg") + "\n" + t("pictures/2014/2.jpg") + "\n" +
                            t("twin moved/b") + "\n";
  const std::string moved =
      "\n\n----- Moved Files: 4 -----\n" + t("old name.txt") + "\n" + t("new name.txt") + "\n\n" +
      t("photos/1.jpg") + "\n" + t("pictures/2014/1.jpg") + "\n\n" + t("photos/2.jpg") + "\n" +
      t("pictures/2014/2.jpg") + "\n\n" + t("twin/b") + "\n" + t("twin moved/b") + "\n\n";
  const std::vector<std::string> common = {"-inputfile=" + (dir / "m.log"),
                                           "-outputfile=" + (dir / "n.log"), "-subdirs",
                                           "-showdeleted", "-shownew"};
  std::vector<std::string> args = common;
  args.push_back(dir / "t");
  const RunResult without = RunProgram(args);
  EXPECT_EQ(AfterCounter(without.out), deleted + added);
  args.insert(args.begin() + 1, "-ShowMoved");
  const RunResult with = RunProgram(args);
  EXPECT_EQ(with.exit_code, 0);
  EXPECT_EQ(AfterCounter(with.out), deleted + added + moved);
}

// Several deleted and new files of one content pair in path order; the rest
// stay unpaired, and nothing moved is an empty report.
TEST(MovedFilesTest, CopiesOfOneContentPairInPathOrder) {
  TempDir dir;
  for (const char* name : {"t/c", "t/a", "t/b"}) dir.Write(name, "same");
  ASSERT_EQ(RunProgram({"-outputfile=" + (dir / "m.log"), dir / "t"}).exit_code, 0);
  for (const char* name : {"t/a", "t/b", "t/c"}) dir.Remove(name);
  for (const char* name : {"t/y", "t/x"}) dir.Write(name, "same");
  const RunResult run = RunProgram(
      {"-inputfile=" + (dir / "m.log"), "-outputfile=" + (dir / "n.log"), "-showmoved", dir / "t"});
  const auto t = [&](const std::string& relative) { return dir / ("t/" + relative); };
  EXPECT_EQ(AfterCounter(run.out), "\n\n----- Moved Files: 2 -----\n" + t("a") + "\n" + t("x") +
                                       "\n\n" + t("b") + "\n" + t("y") + "\n\n");
  const RunResult still = RunProgram(
      {"-inputfile=" + (dir / "n.log"), "-outputfile=" + (dir / "n.log"), "-showmoved", dir / "t"});
  EXPECT_EQ(AfterCounter(still.out), "\n\n----- Moved Files: 0 -----\n");
}

}  // namespace
}  // namespace orvane
