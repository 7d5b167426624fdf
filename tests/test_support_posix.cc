// Fixture trees and runs of the built program on POSIX systems.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/test_support.h"

namespace orvane::testing {
namespace fs = std::filesystem;

// Both paths are used as the ORVANE_BINARY and ORVANE_SOURCE_DIR macros give them, already in
// POSIX form.
std::string ProgramPath() { return ORVANE_BINARY; }
std::string SourcePath(const std::string& relative) {
  return std::string(ORVANE_SOURCE_DIR) + "/" + relative;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "orvane-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, which is why the pattern is passed as writable data.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // Unprivileged runs must be able to reach the fixtures.
  ::chmod(path_.c_str(), 0755);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Restore permissions that a test took away, so that everything can go.
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator visits a directory before descending into it, so this chmod lets it enter
    // directories whose permissions a test removed; symlinks are skipped so their targets keep
    // their modes.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
  }
  // Errors go to `ignored`, so the destructor does not throw.
  fs::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& relative, const std::string& content) const {
  const fs::path full = fs::path(path_) / relative;
  fs::create_directories(full.parent_path());
  std::ofstream file(full, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // The stream state covers both a failed open and a short write.
  if (!file) throw std::runtime_error("cannot write " + full.string());
}

void TempDir::MakeDir(const std::string& relative) const {
  fs::create_directories(fs::path(path_) / relative);
}

void TempDir::Symlink(const std::string& target, const std::string& relative) const {
  const fs::path full = fs::path(path_) / relative;
  fs::create_directories(full.parent_path());
  fs::create_symlink(target, full);
}

void TempDir::Fifo(const std::string& relative) const {
  const fs::path full = fs::path(path_) / relative;
  fs::create_directories(full.parent_path());
  if (::mkfifo(full.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
}

std::string TempDir::Read(const std::string& relative) const {
  std::ifstream file(fs::path(path_) / relative, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

// fs::remove throws on a directory that still holds entries.
void TempDir::Remove(const std::string& relative) const { fs::remove(*this / relative); }

bool TempDir::Exists(const std::string& relative) const {
  std::error_code ignored;
  // symlink_status does not follow links, so a dangling symlink counts as existing.
  return fs::exists(fs::symlink_status(fs::path(path_) / relative, ignored));
}

RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv;
  // setpriv sets the real and effective user and group ids to 65534 and clears supplementary
  // groups before running the program.
  if (options.unprivileged) {
    argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", ORVANE_BINARY};
  } else {
    argv = {ORVANE_BINARY};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // execv needs mutable char pointers; they point into argv, which lives until the exec.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the parent's ends out of the program; the dup2 calls in the child make copies
  // on 0, 1 and 2 without that flag.
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.terminal) {
    // The program writes to the terminal's side; the test reads the other.
    int terminal = -1;
    if (::openpty(&out_pipe[0], &terminal, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    // Raw mode turns off output processing, so "\n" reaches the test unchanged rather than as
    // "\r\n".
    termios mode;
    ::tcgetattr(terminal, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(terminal, TCSANOW, &mode);
    ::fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
    // The terminal side takes the place of the pipe's write end and is closed in the parent the
    // same way.
    out_pipe[1] = terminal;
  } else if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    const int null_in = ::open("/dev/null", O_RDONLY);
    ::dup2(null_in, 0);
    // Exit 126 reports a failed chdir and 127 a failed exec; _exit skips the parent's atexit
    // handlers and stream flushes.
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent closed its write ends above, so reads reach end of file once the program and
  // anything that inherited them are gone.
  RunResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // On time-out the program is killed, and whatever was read so far is kept.
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // A poll error such as an interrupt just retries; the remaining time is recomputed each round.
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      // A zero or failed read ends that stream; reading a pseudo-terminal after the program closed
      // its side can fail rather than return 0.
      if (n <= 0) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  for (pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program ended by a signal reports 128 plus the signal's number, so the SIGKILL of a time-out
  // gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace orvane::testing
