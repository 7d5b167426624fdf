// The progress line on a real pseudo-terminal. The run happens in a child
// process whose standard output is the terminal's side of a pty, so the
// platform finds a terminal as it would for a person at one. The big file's
// read stops half way until the test has seen the line show its bytes, so
// nothing depends on how fast the machine is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "app/driver.h"
#include "platform/forwarding_platform.h"
#include "support/utf.h"
#include "tests/test_support.h"

namespace orvane {
namespace {

using testing::Screen;
using testing::TempDir;

// Reads of one file stop once, after its first MiB, until a byte comes
// through `release`.
class StallingPlatform final : public ForwardingPlatform {
 public:
  StallingPlatform(std::u16string big, int release)
      : ForwardingPlatform(testing::SystemPlatform()), big_(std::move(big)), release_(release) {}

  IoStatus OpenForRead(WStringView path, std::unique_ptr<InputFile>* file) override {
    const IoStatus status = target().OpenForRead(path, file);
    if (status == IoStatus::kOk && path == big_) {
      *file = std::make_unique<StallingFile>(std::move(*file), release_);
    }
    return status;
  }

 private:
  class StallingFile final : public ForwardingInputFile {
   public:
    StallingFile(std::unique_ptr<InputFile> file, int release)
        : ForwardingInputFile(std::move(file)), release_(release) {}
    int64_t Read(void* buffer, std::size_t size) override {
      if (read_ >= (1 << 20) && !released_) {
        char byte;
        released_ = ::read(release_, &byte, 1) >= 0;
      }
      const int64_t got = ForwardingInputFile::Read(buffer, std::min<std::size_t>(size, 1 << 16));
      if (got > 0) read_ += got;
      return got;
    }

   private:
    int release_;
    int64_t read_ = 0;
    bool released_ = false;
  };

  std::u16string big_;
  int release_;
};

TEST(ProgressPosixTest, RealTerminalShowsBytesDuringABigFileAndEndsPlain) {
  TempDir dir;
  dir.Write("t/big", std::string(6 << 20, 'b'));
  dir.Write("t/a", "a");
  dir.Write("t/b", "b");
  int release[2];
  ASSERT_EQ(::pipe(release), 0);
  int master = -1;
  int terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  termios mode;
  ::tcgetattr(terminal, &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(terminal, TCSANOW, &mode);
  const std::string log = dir / "new.log";
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(terminal, 1);
    const int null_out = ::open("/dev/null", O_WRONLY);
    ::dup2(null_out, 2);
    ::close(master);
    ::close(release[1]);
    StallingPlatform platform(DecodeUtf8(dir / "t/big"), release[0]);
    const int code = RunOrvane({u"orvane", DecodeUtf8("-outputfile=" + log), DecodeUtf8(dir / "t")},
                               platform, {.workers = 2});
    ::_exit(code);
  }
  ::close(terminal);
  ::close(release[0]);
  std::string out;
  bool released = false;
  static const std::regex moving("\r[0-9]+   [1-9][0-9.]* [KM]iB   [0-9.]+ [KMG]?i?B/s");
  // A safety net, not a measure: the run takes a fraction of a second.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fd = {master, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the terminal's side closed: the run is over
    out.append(buffer, static_cast<std::size_t>(n));
    if (!released && std::regex_search(out, moving)) {
      released = ::write(release[1], "x", 1) == 1;
      ::close(release[1]);
    }
  }
  if (!released) ::close(release[1]);
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(released) << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(out.starts_with("Checking files:\n0\r")) << out;
  EXPECT_EQ(Screen(out), (std::vector<std::string>{"Checking files:", "3"})) << out;
  EXPECT_TRUE(out.ends_with("\r3")) << out;
}

}  // namespace
}  // namespace orvane
