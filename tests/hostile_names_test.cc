// Odd and hostile names, special files, paths at the length limit, and what
// a name can do to a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>
#include <string>

#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::AfterCounter;
using testing::RunProgram;
using testing::RunResult;
using testing::Sha3Hex;
using testing::TempDir;

std::string ListLine(const std::string& content, const std::string& path) {
  return Sha3Hex(content) + "\t" + std::to_string(content.size()) + "\t" + path + "\n";
}

// Names that are legal but awkward survive file system -> log -> next run
// byte for byte: the second run finds nothing changed, new or deleted.
TEST(HostileNamesTest, AwkwardNamesRoundTripThroughTheLog) {
  TempDir dir;
  const std::set<std::string> names = {"-shownew",
                                       "--help",
                                       " leading space",
                                       "trailing space ",
                                       "tab\tinside",
                                       "raw\xff\xfe bytes",
                                       "\xc3\xa4\xe6\x97\xa5",
                                       std::string(255, 'n'),
                                       "semi;colon'quote\"",
                                       "back\\slash"};
  for (const std::string& name : names) dir.Write("t/" + name, name);
  const std::string log = dir / "names.log";
  RunResult run = RunProgram({"-outputfile=" + log, dir / "t"});
  EXPECT_EQ(run.out, "Checking files:\n0\r1\r2\r3\r4\r5\r6\r7\r8\r9\r10");
  run = RunProgram({"-inputfile=" + log, "-outputfile=" + log, "-showdeleted", "-shownew",
                    "-showchanged", dir / "t"});
  EXPECT_EQ(AfterCounter(run.out),
            "\n\n----- Deleted Files: 0 -----\n\n\n----- New Files: 0 -----\n"
            "\n\n----- Changed Files: 0 -----\n");
  run = RunProgram({dir / "t"});
  std::string expected;
  for (const std::string& name : names) expected += ListLine(name, dir / ("t/" + name));
  EXPECT_EQ(AfterCounter(run.out), expected);
}

// A name that begins with "-" but is no option is a path.
TEST(HostileNamesTest, DashNamesAsArguments) {
  TempDir dir;
  dir.Write("-odd", "odd");
  const RunResult run = RunProgram({"-odd"}, {.cwd = dir.path()});
  EXPECT_EQ(AfterCounter(run.out), ListLine("odd", dir / "-odd"));
}

// FIFOs, sockets and device nodes hold nothing to guard: never opened,
// skipped in silence, and the run ends.
TEST(HostileNamesTest, SpecialFilesAreSkipped) {
  TempDir dir;
  dir.Write("t/plain", "plain");
  dir.Fifo("t/fifo");
  ASSERT_EQ(::mknod((dir / "t/socket").c_str(), S_IFSOCK | 0644, 0), 0);
  const bool device = ::mknod((dir / "t/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  for (const std::string& arg : {dir / "t", dir / "t/fifo", dir / "t/socket", dir / "t/*"}) {
    const RunResult run = RunProgram({arg}, {.timeout_seconds = 30});
    ASSERT_FALSE(run.timed_out) << arg;
    EXPECT_EQ(run.err, "") << arg;
    const std::string expected =
        arg == dir / "t" || arg.ends_with("*") ? ListLine("plain", dir / "t/plain") : "";
    EXPECT_EQ(AfterCounter(run.out), expected) << arg;
  }
  if (!device) GTEST_SKIP() << "device nodes cannot be made here; FIFO and socket were checked";
}

// A path of exactly the limit (4095 characters) is hashed; one character
// more is never hashed under a cut path: it is skipped and named.
TEST(HostileNamesTest, PathsAtTheLimit) {
  TempDir dir;
  const std::string top = dir / "t";
  dir.MakeDir("t");
  std::string path = top;
  int level = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
  // Folders of 200 characters until the rest fits one file name.
  while (4095 - path.size() > 255) {
    const std::string name(200, 'd');
    ASSERT_EQ(::mkdirat(level, name.c_str(), 0755), 0);
    const int next = ::openat(level, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(level);
    level = next;
    path += "/" + name;
  }
  const std::string fits(4095 - path.size() - 1, 'f');
  const std::string too_long = fits + "x";
  for (const std::string& name : {fits, too_long}) {
    const int file = ::openat(level, name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0) << name.size();
    ASSERT_EQ(::write(file, "edge", 4), 4);
    ::close(file);
  }
  ::close(level);
  ASSERT_EQ((path + "/" + fits).size(), 4095u);
  const RunResult run = RunProgram({"-subdirs", top});
  EXPECT_EQ(AfterCounter(run.out), ListLine("edge", path + "/" + fits));
  EXPECT_EQ(run.err,
            "Skipped \"" + path + "/" + too_long + "\": the path is longer than 4095 characters\n");
}

// On a terminal every control character of a name shows as "?"; to a pipe
// the bytes stay exact.
TEST(HostileNamesTest, NamesCannotDriveATerminal) {
  TempDir dir;
  const std::string name = "esc\x1b]0;title\x07 csi\xc2\x9b raw\x9b del\x7f";
  dir.Write(name, "x");
  const RunResult terminal = RunProgram({"-shownew", dir / name}, {.terminal = true});
  const std::string shown = dir / "esc?]0;title? csi? raw? del?";
  EXPECT_EQ(AfterCounter(terminal.out),
            ListLine("x", shown) + "\n\n----- New Files: 1 -----\n" + shown + "\n");
  const RunResult pipe = RunProgram({"-shownew", dir / name});
  EXPECT_EQ(AfterCounter(pipe.out),
            ListLine("x", dir / name) + "\n\n----- New Files: 1 -----\n" + (dir / name) + "\n");
}

}  // namespace
}  // namespace orvane
