// What a POSIX system can do to a run that rewrites a master log: another
// run at the same moment, a hostile file name, a process limit, a kill, a
// reader that goes away, a log owned by someone else, a link into the tree.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::AfterCounter;
using testing::LogLine;
using testing::LogText;
using testing::RunProgram;
using testing::RunResult;
using testing::Sha3Hex;
using testing::TempDir;
using testing::Utf16Log;

// Runs a shell command line and returns its exit status.
int Shell(const std::string& command) {
  const int status = std::system(("/bin/bash -c '" + command + "'").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> TempFilesIn(const std::string& directory) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".orvane-")) found.push_back(name);
  }
  return found;
}

TEST(LogSafetyPosixTest, SecondRunSaysItWaits) {
  TempDir dir;
  dir.Write("t/f", "f");
  const std::string log = dir / "m.log";
  // A holder of the lock: a shell that keeps the lock file locked a while.
  ASSERT_EQ(Shell("exec 9<>" + log + ".lock; flock 9; " + std::string(ORVANE_BINARY) +
                  " -outputfile=" + log + " " + (dir / "t") + " >/dev/null 2>" + (dir / "err") +
                  " & sleep 0.5; flock -u 9; wait"),
            0);
  EXPECT_EQ(dir.Read("err"), "Waiting for another run to finish writing \"" + log + "\"\n");
  EXPECT_EQ(LogText(dir.Read("m.log")), LogLine(Sha3Hex("f"), 1, dir / "t/f"));
}

// A Ctrl-Z ends the data when a log is read, so a name holding one would
// cut off every row after it: such a file is named and skipped, run after
// run, and the rows around it stay.
TEST(LogSafetyPosixTest, CtrlZInANameLosesNoRow) {
  TempDir dir;
  dir.Write("b/a", "a");
  dir.Write("b/evil\x1aname", "evil");
  dir.Write("b/z", "z");
  const std::string log = dir / "m.log";
  const std::string lines =
      LogLine(Sha3Hex("a"), 1, dir / "b/a") + LogLine(Sha3Hex("z"), 1, dir / "b/z");
  for (int run = 0; run < 2; ++run) {
    const RunResult result =
        RunProgram({"-inputfile=" + log, "-outputfile=" + log, "-showdeleted", dir / "b"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "Skipped \"" + (dir / "b/evil?name") +
                              "\": a log line cannot hold a name with a Ctrl-Z\n");
    EXPECT_EQ(LogText(dir.Read("m.log")), lines) << run;
    EXPECT_EQ(AfterCounter(result.out), "\n\n----- Deleted Files: 0 -----\n") << run;
  }
}

// A process limit that leaves no thread to start: the files are hashed on
// the main thread and the log is whole.
TEST(LogSafetyPosixTest, ProcessLimitWithoutThreads) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' runtimes need threads of their own";
#endif
  if (::access("/usr/bin/prlimit", X_OK) != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "prlimit or setpriv is missing";
  }
  TempDir dir;
  for (int i = 0; i < 20; ++i) dir.Write("t/f" + std::to_string(i), std::to_string(i));
  ::chmod(dir.path().c_str(), 0777);
  ::chmod((dir / "t").c_str(), 0755);
  const std::string log = dir / "m.log";
  for (const char* limit : {"--nproc=1", "--nproc=2"}) {
    const int code =
        Shell(std::string("/usr/bin/prlimit ") + limit +
              " /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups " + ORVANE_BINARY +
              " -outputfile=" + log + " " + (dir / "t") + " >/dev/null 2>" + (dir / "err"));
    EXPECT_EQ(code, 0) << limit << dir.Read("err");
    EXPECT_EQ(dir.Read("err"), "") << limit;
    const std::string text = LogText(dir.Read("m.log"));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20) << limit;
    EXPECT_NE(text.find(LogLine(Sha3Hex("7"), 1, dir / "t/f7")), std::string::npos) << limit;
    std::filesystem::remove(log);
  }
}

// A run killed or interrupted at any moment leaves the old log or the new
// one, and no file beside it.
TEST(LogSafetyPosixTest, KilledRunsLeaveNoFileBehind) {
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 60000; ++i) {
    lines +=
        LogLine(Sha3Hex(std::to_string(i % 97)), i, "/elsewhere/" + std::to_string(100000 + i));
  }
  const std::string old_log = Utf16Log(lines);
  dir.Write("t/f", "f");
  const std::string log = dir / "m.log";
  int kills = 0;
  for (const int signal_number : {SIGKILL, SIGTERM, SIGINT}) {
    for (int delay_ms = 0; delay_ms < 400; delay_ms += 40) {
      dir.Write("m.log", old_log);
      const pid_t pid = ::fork();
      if (pid == 0) {
        const int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        ::execl(ORVANE_BINARY, ORVANE_BINARY, ("-inputfile=" + log).c_str(),
                ("-outputfile=" + log).c_str(), (dir / "t").c_str(), nullptr);
        ::_exit(127);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      kills += ::kill(pid, signal_number) == 0;
      int status = 0;
      ::waitpid(pid, &status, 0);
      EXPECT_EQ(TempFilesIn(dir.path()), std::vector<std::string>{})
          << signal_number << " " << delay_ms;
      const std::string text = LogText(dir.Read("m.log"));
      EXPECT_TRUE(text == lines || text == lines + LogLine(Sha3Hex("f"), 1, dir / "t/f"))
          << signal_number << " " << delay_ms;
    }
  }
  EXPECT_GT(kills, 0);
}

// A reader that goes away early (a pipe to "head") stops the printing, not
// the run: the log is written and the exit code is what it would be.
TEST(LogSafetyPosixTest, ClosedPipeStillWritesTheLog) {
  TempDir dir;
  for (int i = 0; i < 20000; ++i) dir.Write("t/" + std::to_string(i), "");
  const std::string log = dir / "m.log";
  const int code = Shell(std::string("set -o pipefail; ") + ORVANE_BINARY + " -outputfile=" + log +
                         " -showdeleted -shownew " + (dir / "t") + " | head -c 1 >/dev/null");
  EXPECT_EQ(code, 0);
  const std::string text = LogText(dir.Read("m.log"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20000);
}

// A replaced log keeps its owner, group and permissions; a log that nobody
// may write is not replaced, not even by root; a new one gets the
// permissions of any new file.
TEST(LogSafetyPosixTest, OwnerModeAndReadOnlyLogs) {
  TempDir dir;
  dir.Write("t/f", "f");
  const std::string log = dir / "m.log";
  const std::string expected = Utf16Log(LogLine(Sha3Hex("f"), 1, dir / "t/f"));
  dir.Write("m.log", Utf16Log(""));
  ASSERT_EQ(::chmod(log.c_str(), 0600), 0);
  if (::getuid() == 0) {
    ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0);
  }
  RunResult run = RunProgram({"-inputfile=" + log, "-outputfile=" + log, dir / "t"});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  struct stat st;
  ASSERT_EQ(::stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  if (::getuid() == 0) {
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
  }
  EXPECT_EQ(dir.Read("m.log"), expected);

  const std::string kept = Utf16Log(LogLine(std::string(128, 'a'), 1, "/elsewhere"));
  dir.Write("ro.log", kept);
  ASSERT_EQ(::chmod((dir / "ro.log").c_str(), 0444), 0);
  run = RunProgram({"-outputfile=" + (dir / "ro.log"), dir / "t"});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.err, "Unable to write \"" + (dir / "ro.log") + "\"\n");
  EXPECT_EQ(dir.Read("ro.log"), kept);

  const mode_t mask = ::umask(022);
  run = RunProgram({"-outputfile=" + (dir / "new.log"), dir / "t"});
  ::umask(mask);
  ASSERT_EQ(::stat((dir / "new.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

// The run's own log reached through another name inside the scanned tree
// (the log is a link into the tree, or a hard link sits there) is never
// hashed, so it is never reported as changed.
TEST(LogSafetyPosixTest, OwnLogUnderAnotherNameIsNotHashed) {
  TempDir dir;
  dir.Write("tree/f", "f");
  dir.Write("tree/real.log", "");
  dir.Symlink(dir / "tree/real.log", "master.log");
  const std::string log = dir / "master.log";
  for (int run = 0; run < 2; ++run) {
    const RunResult result = RunProgram(
        {"-inputfile=" + log, "-outputfile=" + log, "-subdirs", "-showchanged", dir / "tree"});
    EXPECT_EQ(AfterCounter(result.out), "\n\n----- Changed Files: 0 -----\n") << run;
    EXPECT_EQ(LogText(dir.Read("tree/real.log")), LogLine(Sha3Hex("f"), 1, dir / "tree/f")) << run;
    EXPECT_TRUE(std::filesystem::is_symlink(log));
  }
  // A hard link to the log in the tree: the same file, another name.
  dir.Write("hard.log", "");
  ASSERT_EQ(::link((dir / "hard.log").c_str(), (dir / "tree/other.log").c_str()), 0);
  const RunResult result =
      RunProgram({"-outputfile=" + (dir / "hard.log"), "-subdirs", dir / "tree"});
  EXPECT_EQ(result.exit_code, 0);
  const std::string text = LogText(dir.Read("hard.log"));
  EXPECT_EQ(text.find("other.log"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvane
