#include "tests/test_support.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/utf.h"

namespace orvane::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "orvane-test-XXXXXX").string();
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
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
  }
  fs::remove_all(path_, ignored);
}

void TempDir::Write(const std::string& relative, const std::string& content) const {
  const fs::path full = fs::path(path_) / relative;
  fs::create_directories(full.parent_path());
  std::ofstream file(full, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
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

bool TempDir::Exists(const std::string& relative) const {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(fs::path(path_) / relative, ignored));
}

RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv;
  if (options.unprivileged) {
    argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", ORVANE_BINARY};
  } else {
    argv = {ORVANE_BINARY};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (options.terminal) {
    // The program writes to the terminal's side; the test reads the other.
    int terminal = -1;
    if (::openpty(&out_pipe[0], &terminal, nullptr, nullptr, nullptr) != 0) {
      throw std::runtime_error("openpty failed");
    }
    termios mode;
    ::tcgetattr(terminal, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(terminal, TCSANOW, &mode);
    ::fcntl(out_pipe[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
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
    if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
    ::execv(raw[0], raw.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult result;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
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
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string AfterCounter(const std::string& out) {
  std::size_t at = out.find("Checking files:\n0");
  if (at == std::string::npos) return out;
  at += 17;
  // The counter rewrites itself with "\r" and the next count, 1, 2, 3 ...;
  // what follows its last value is the rest of the output.
  for (int count = 1;; ++count) {
    const std::string next = "\r" + std::to_string(count);
    const std::size_t found = out.find(next, at);
    if (found == std::string::npos) return out.substr(at);
    at = found + next.size();
  }
}

std::string Sha3Hex(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha3_512(), nullptr);
  static const char* kDigits = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 15];
  }
  return hex;
}

std::string LogLine(const std::string& checksum, long long length, const std::string& path) {
  return checksum + "\t" + std::to_string(length) + "\t" + path + "\r\n";
}

std::string Utf16Log(const std::string& utf8_text) {
  std::string bytes = "\xff\xfe";
  for (const char16_t c : DecodeUtf8(utf8_text)) {
    bytes += static_cast<char>(c & 0xff);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

std::string LogText(const std::string& log_bytes) {
  std::u16string text;
  for (std::size_t i = 2; i + 1 < log_bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(log_bytes[i]) |
                                  (static_cast<unsigned char>(log_bytes[i + 1]) << 8));
  }
  return EncodeUtf8(text);
}

Platform& SystemPlatform() {
  static const std::unique_ptr<Platform> platform = MakeSystemPlatform();
  return *platform;
}

namespace {

class MemoryInputFile final : public InputFile {
 public:
  MemoryInputFile(std::string bytes, int64_t fail_after)
      : bytes_(std::move(bytes)), fail_after_(fail_after) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  int64_t Read(void* buffer, std::size_t size) override {
    if (fail_after_ >= 0 && static_cast<int64_t>(at_) >= fail_after_) return -1;
    std::size_t n = std::min(size, bytes_.size() - at_);
    if (fail_after_ >= 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(fail_after_) - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<int64_t>(n);
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
  int64_t fail_after_;
};

// Passes writes on to a real replacement until the set number of bytes.
class FailingOutputFile final : public OutputFile {
 public:
  FailingOutputFile(std::unique_ptr<OutputFile> real, int64_t fail_after, bool commit_fails)
      : real_(std::move(real)), fail_after_(fail_after), commit_fails_(commit_fails) {}
  bool Write(const void* data, std::size_t size) override {
    if (fail_after_ >= 0 && written_ + static_cast<int64_t>(size) > fail_after_) {
      const auto part = static_cast<std::size_t>(fail_after_ - written_);
      real_->Write(data, part);
      written_ += static_cast<int64_t>(part);
      return false;
    }
    written_ += static_cast<int64_t>(size);
    return real_->Write(data, size);
  }
  bool Commit() override { return !commit_fails_ && real_->Commit(); }

 private:
  std::unique_ptr<OutputFile> real_;
  int64_t fail_after_;
  bool commit_fails_;
  int64_t written_ = 0;
};

}  // namespace

FakeFilesPlatform::FakeFilesPlatform() : ForwardingPlatform(SystemPlatform()) {}
FakeFilesPlatform::~FakeFilesPlatform() = default;

IoStatus FakeFilesPlatform::OpenForRead(WStringView path, std::unique_ptr<InputFile>* file) {
  const std::u16string key(path);
  if (auto failure = open_failures.find(key); failure != open_failures.end()) {
    return failure->second;
  }
  const auto fail_after = read_fails_after.find(key);
  const int64_t limit = fail_after == read_fails_after.end() ? -1 : fail_after->second;
  if (auto found = files.find(key); found != files.end()) {
    *file = std::make_unique<MemoryInputFile>(found->second, limit);
    return IoStatus::kOk;
  }
  if (limit >= 0) {
    std::unique_ptr<InputFile> real;
    const IoStatus status = target().OpenForRead(path, &real);
    if (status != IoStatus::kOk) return status;
    std::string bytes;
    char buffer[65536];
    for (int64_t n; (n = real->Read(buffer, sizeof buffer)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    *file = std::make_unique<MemoryInputFile>(std::move(bytes), limit);
    return IoStatus::kOk;
  }
  return target().OpenForRead(path, file);
}

IoStatus FakeFilesPlatform::ListDirectory(WStringView directory,
                                          std::unique_ptr<DirSearch>* listing) {
  if (directory == throw_on_list) throw std::runtime_error("listing failed on purpose");
  if (auto failure = list_failures.find(std::u16string(directory));
      failure != list_failures.end()) {
    return failure->second;
  }
  return target().ListDirectory(directory, listing);
}

IoStatus FakeFilesPlatform::OpenForReplace(WStringView path, std::unique_ptr<OutputFile>* file) {
  std::unique_ptr<OutputFile> real;
  const IoStatus status = target().OpenForReplace(path, &real);
  if (status != IoStatus::kOk) return status;
  *file = std::make_unique<FailingOutputFile>(std::move(real), write_fails_after, commit_fails);
  return IoStatus::kOk;
}

}  // namespace orvane::testing
