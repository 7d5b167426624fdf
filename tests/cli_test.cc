// The program run as a user runs it: options, usage text, and how path
// arguments turn into hashed files, on fixture trees in a temporary folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::AfterCounter;
using testing::RunOptions;
using testing::RunProgram;
using testing::RunResult;
using testing::TempDir;

std::string ExpectedUsage(const std::string& program) {
  std::ifstream file(testing::SourcePath("tests/data/usage.txt"));
  std::stringstream content;
  content << file.rdbuf();
  std::string text = content.str();
  for (std::size_t at; (at = text.find("%s")) != std::string::npos;) text.replace(at, 2, program);
  return text;
}

struct ListedFile {
  std::string checksum;
  long long length = 0;
};

// The hash list that a run without an output file prints after its counter.
std::map<std::string, ListedFile> ParseList(const std::string& text) {
  std::map<std::string, ListedFile> files;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab1 = line.find('\t');
    const std::size_t tab2 = line.find('\t', tab1 + 1);
    if (tab1 != 128 || tab2 == std::string::npos) continue;
    files[line.substr(tab2 + 1)] = {line.substr(0, tab1),
                                    std::stoll(line.substr(tab1 + 1, tab2 - tab1 - 1))};
  }
  return files;
}

std::set<std::string> ListedPaths(const RunResult& run, const std::string& root) {
  std::set<std::string> paths;
  for (const auto& [path, file] : ParseList(AfterCounter(run.out))) {
    paths.insert(path.starts_with(root + "/") ? path.substr(root.size() + 1) : path);
  }
  return paths;
}

TEST(CliTest, UsageTextForEveryWayOfAskingOrGivingNothing) {
  const std::string usage = "Orvane v1.01 64-bit";
  const std::vector<std::vector<std::string>> cases = {
      {},         {"-subdirs"},   {"-showNEW", "-showdouble"},
      {"-h"},     {"-Help", "x"}, {"-?"},
      {"--help"}, {"--HELP"},     {"x", "-hx"},
  };
  for (const auto& args : cases) {
    const RunResult run = RunProgram(args);
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    ASSERT_TRUE(run.out.starts_with(usage + " ")) << joined << run.out;
    const std::size_t first_line_end = run.out.find('\n');
    EXPECT_EQ(run.out.substr(first_line_end), "\n\n" + ExpectedUsage(testing::ProgramPath()))
        << joined;
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
  }
}

// Forms that ask for help elsewhere, or an option with extra letters, are
// paths here.
TEST(CliTest, ThingsThatLookLikeOptionsArePaths) {
  TempDir dir;
  for (const std::string arg :
       {"/h", "/help", "-shownewx", "-inputfile", "-threads", "-threads=", "-threads=0",
        "-threads=00", "-threads=x", "-threads=-1", "-threads=+2", "-threads=2x", "-threads= 2"}) {
    const RunResult run = RunProgram({arg}, {.cwd = dir.path()});
    const std::string absolute = arg.front() == '/' ? arg : dir / arg;
    EXPECT_EQ(run.out, "Checking files:\n0\nUnable to locate \"" + absolute + "\"\n") << arg;
    EXPECT_EQ(run.exit_code, 0);
  }
}

// A fixture with files at several depths, a pattern's directory, and a
// directory whose name matches the pattern.
class ArgumentFormsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("root/a.txt", "a");
    dir_.Write("root/dir/f1", "one");
    dir_.Write("root/dir/sub/f2", "two");
    dir_.Write("root/dir/sub/deep/f3", "three");
    dir_.Write("root/pics/x.jpg", "x");
    dir_.Write("root/pics/y.png", "y");
    dir_.Write("root/pics/.hidden.jpg", "h");
    dir_.Write("root/pics/z.jpg/inner.txt", "inner");
    dir_.Write("root/pics/z.jpg/deeper/k", "k");
  }
  std::set<std::string> Hashed(const std::vector<std::string>& args) {
    const RunResult run = RunProgram(args, {.cwd = dir_ / "root"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    return ListedPaths(run, dir_ / "root");
  }
  TempDir dir_;
};

TEST_F(ArgumentFormsTest, EachFormHashesWhatItsSearchYields) {
  struct Case {
    std::vector<std::string> args;
    std::set<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"a.txt"}, {"a.txt"}},
      {{"dir"}, {"dir/f1"}},
      {{"dir/"}, {"dir/f1", "dir/sub/f2"}},
      {{"-subdirs", "dir"}, {"dir/f1", "dir/sub/f2", "dir/sub/deep/f3"}},
      {{"dir", "-SUBDIRS"}, {"dir/f1", "dir/sub/f2", "dir/sub/deep/f3"}},
      {{"pics/*.jpg"}, {"pics/x.jpg", "pics/.hidden.jpg", "pics/z.jpg/inner.txt"}},
      {{"-subdirs", "pics/*.jpg"},
       {"pics/x.jpg", "pics/.hidden.jpg", "pics/z.jpg/inner.txt", "pics/z.jpg/deeper/k"}},
      {{"pics/?.png"}, {"pics/y.png"}},
      // The fixture's top folder typed with a trailing separator stands in
      // for a root: every folder directly under it has its files hashed.
      {{"./"}, {"a.txt", "dir/f1", "pics/x.jpg", "pics/y.png", "pics/.hidden.jpg"}},
      {{"-subdirs", "."},
       {"a.txt", "dir/f1", "dir/sub/f2", "dir/sub/deep/f3", "pics/x.jpg", "pics/y.png",
        "pics/.hidden.jpg", "pics/z.jpg/inner.txt", "pics/z.jpg/deeper/k"}},
      {{"dir/sub/../f1", "./dir//f1", "dir"}, {"dir/f1"}},
      {{"", "a.txt"}, {"a.txt"}},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "] ";
    EXPECT_EQ(Hashed(c.args), c.expected) << joined;
  }
}

TEST_F(ArgumentFormsTest, CounterCountsNewRowsOnly) {
  const RunResult run = RunProgram({"-outputfile=" + (dir_ / "out.log"), "dir", "dir/f1", "dir/"},
                                   {.cwd = dir_ / "root"});
  EXPECT_EQ(run.out, "Checking files:\n0\r1\r2");
}

TEST_F(ArgumentFormsTest, MissingArgumentsAreReportedAndTheRunGoesOn) {
  const RunResult run =
      RunProgram({"nothing", "pics/*.gif", "a.txt", "nowhere/"}, {.cwd = dir_ / "root"});
  const std::string root = dir_ / "root";
  EXPECT_EQ(run.out.substr(0, run.out.find("\r1")), "Checking files:\n0\nUnable to locate \"" +
                                                        root +
                                                        "/nothing\"\n"
                                                        "\nUnable to locate \"" +
                                                        root + "/pics/*.gif\"\n");
  EXPECT_NE(run.out.find("\nUnable to locate \"" + root + "/nowhere/\"\n"), std::string::npos);
  EXPECT_EQ(ListedPaths(run, root), std::set<std::string>{"a.txt"});
  EXPECT_EQ(run.exit_code, 0);
}

TEST_F(ArgumentFormsTest, EmptyArgumentAloneStillRuns) {
  const RunResult run = RunProgram({""}, {.cwd = dir_ / "root"});
  EXPECT_EQ(run.out, "Checking files:\n0");
}

// The descent never changes the current directory: a relative log name is
// written where the program started, after a deep descent too.
TEST_F(ArgumentFormsTest, RelativeLogLandsInTheStartDirectory) {
  const RunResult run =
      RunProgram({"-outputfile=rel.log", "-subdirs", dir_ / "root"}, {.cwd = dir_.path()});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(dir_.Exists("rel.log"));
}

// Loops, FIFOs, sockets-like oddities and dangling links in a tree: the run
// ends, hashes the regular files (a link to one as its target) and nothing
// else.
TEST(CliTreeTest, OddEntriesEndAndAreSkipped) {
  TempDir dir;
  dir.Write("t/file", "content");
  dir.Symlink(".", "t/loop");
  dir.Symlink("..", "t/sub/up");
  dir.Symlink("file", "t/link-to-file");
  dir.Symlink("missing", "t/dangling");
  dir.Fifo("t/fifo");
  const RunResult run = RunProgram({"-subdirs", dir / "t"}, {.timeout_seconds = 30});
  ASSERT_FALSE(run.timed_out);
  const auto listed = ParseList(AfterCounter(run.out));
  EXPECT_EQ(ListedPaths(run, dir / "t"), (std::set<std::string>{"file", "link-to-file"}));
  EXPECT_EQ(listed.at(dir / "t/link-to-file").checksum, testing::Sha3Hex("content"));
  EXPECT_EQ(listed.at(dir / "t/link-to-file").length, 7);
  EXPECT_EQ(run.err, "");
}

// A link to a directory named on the command line is searched as that
// directory; met inside a tree, it is not followed.
TEST(CliTreeTest, LinkedDirectoryOnlyFollowedWhenNamed) {
  TempDir dir;
  dir.Write("real/f", "f");
  dir.Symlink(dir / "real", "t/link");
  dir.Write("t/g", "g");
  EXPECT_EQ(ListedPaths(RunProgram({dir / "t/link"}), dir.path()),
            std::set<std::string>{"t/link/f"});
  EXPECT_EQ(ListedPaths(RunProgram({"-subdirs", dir / "t"}), dir.path()),
            std::set<std::string>{"t/g"});
}

TEST(CliTreeTest, TreeDeeperThanAThousandLevels) {
  TempDir dir;
  std::string deep = "t";
  dir.MakeDir("t");
  // Built one level at a time, relative to the level above.
  int level = ::open((dir / "t").c_str(), O_RDONLY | O_DIRECTORY);
  for (int i = 0; i < 1100; ++i) {
    ASSERT_EQ(::mkdirat(level, "d", 0755), 0);
    const int next = ::openat(level, "d", O_RDONLY | O_DIRECTORY);
    ::close(level);
    level = next;
    deep += "/d";
  }
  const int file = ::openat(level, "bottom", O_WRONLY | O_CREAT, 0644);
  ASSERT_EQ(::write(file, "bottom", 6), 6);
  ::close(file);
  ::close(level);
  const RunResult run = RunProgram({"-subdirs", dir / "t"});
  EXPECT_EQ(ListedPaths(run, dir.path()), std::set<std::string>{deep + "/bottom"});
}

// Every digest equals what the openssl command prints for the same file,
// and every length is the file's size.
TEST(CliTreeTest, DigestsMatchOpenSsl) {
  TempDir dir;
  std::string big(3 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 13);
  dir.Write("t/big", big);
  dir.Write("t/empty", "");
  dir.Write("t/with space", "spaced");
  dir.Write("t/sub/\xe4\xbd\xa0\xe5\xa5\xbd", "utf-8 name");
  dir.Write("t/sub/raw\xff\xfe", "raw bytes in the name");
  const RunResult run = RunProgram({"-subdirs", dir / "t"});
  const auto listed = ParseList(AfterCounter(run.out));
  ASSERT_EQ(listed.size(), 5u);
  for (const auto& [path, file] : listed) {
    const std::string command = "openssl dgst -sha3-512 -r '" + path + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    ::pclose(pipe);
    EXPECT_EQ(std::string(line, 128), file.checksum) << path;
    EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(path)), file.length) << path;
  }
}

}  // namespace
}  // namespace orvane
