// Fixture trees and runs of the built program on Windows (and under Wine).
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/utf.h"
#include "tests/test_support.h"

namespace orvane::testing {
namespace fs = std::filesystem;
namespace {

// UTF-8 text as a path: std::filesystem would take a narrow string in the
// ANSI code page.
fs::path PathOf(const std::string& utf8) {
  const std::u16string wide = DecodeUtf8(utf8);
  // wchar_t is 16 bits on Windows, so the UTF-16 units copy across one to one.
  return fs::path(std::wstring(wide.begin(), wide.end()));
}

std::string Utf8Of(const fs::path& path) {
  const std::wstring wide = path.wstring();
  // The reverse of PathOf: from the wide form back to UTF-8.
  return EncodeUtf8(std::u16string(wide.begin(), wide.end()));
}

// A path of the build, which names a place on the Linux file system when the
// tests were cross-built, as Wine sees it: drive Z: is the root there.
std::string BuildPath(std::string path) {
  // Only absolute POSIX paths change: "/src/build/app" becomes "Z:\src\build\app". A path already
  // in Windows form only has its separators converted.
  if (!path.empty() && path.front() == '/') path = "Z:" + path;
  return Native(std::move(path));
}

// Owns one handle and closes it on Reset or destruction. Both nullptr and INVALID_HANDLE_VALUE
// count as holding nothing, so a failed creation needs no special care.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = nullptr) : handle_(handle) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  void Reset() {
    if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

// Quotes one argument so that the program's command-line parser gives it
// back unchanged.
std::wstring Quote(const std::wstring& arg) {
  // Arguments without blanks, tabs or quotes are passed bare; an empty one is still quoted so that
  // it is not lost.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote, where they are doubled and one more escapes the
    // quote: say "hi" becomes "say \"hi\"". Elsewhere they stay as written.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::wstring Wide(const std::string& utf8) {
  const std::u16string wide = DecodeUtf8(utf8);
  return std::wstring(wide.begin(), wide.end());
}

void ReadAll(HANDLE pipe, std::string* into) {
  char buffer[65536];
  DWORD got = 0;
  // Stops when ReadFile fails, as it does once every write end is closed, or when it returns no
  // bytes.
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    into->append(buffer, got);
  }
}

}  // namespace

// Both become paths Windows can open, so a tree built on Linux is reached through drive Z: under
// Wine.
std::string ProgramPath() { return BuildPath(ORVANE_BINARY); }
std::string SourcePath(const std::string& relative) {
  return BuildPath(std::string(ORVANE_SOURCE_DIR) + "/" + relative);
}

TempDir::TempDir() {
  std::random_device random;
  // Candidates are named with random_device numbers. create_directory returns false for a name
  // that already exists, so up to 100 names are tried before giving up.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate =
        fs::temp_directory_path() / ("orvane-test-" + std::to_string(random()));
    std::error_code error;
    if (fs::create_directory(candidate, error)) {
      // Stored absolute and in UTF-8, as path() promises.
      path_ = Utf8Of(fs::absolute(candidate));
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

void RemoveTree(const std::wstring& exact) {
  WIN32_FIND_DATAW data;
  const HANDLE find = ::FindFirstFileW((exact + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = exact + L"\\" + name;
      // Real directories are emptied recursively. A directory that is a reparse point, such as a
      // junction, is removed as a link without entering it. Files are set to normal attributes
      // first, so read-only ones can be deleted. Failures are not checked, and a directory that
      // still holds entries stays.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(child);
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        ::RemoveDirectoryW(child.c_str());
      } else {
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(exact.c_str());
}

// The "\\?\" form reaches names the plain form would alter, such as ones ending in a dot.
TempDir::~TempDir() { RemoveTree(L"\\\\?\\" + Wide(path_)); }

void TempDir::Write(const std::string& relative, const std::string& content) const {
  // Every path goes through PathOf, so non-ASCII names are not read in the ANSI code page.
  const fs::path full = PathOf(*this / relative);
  fs::create_directories(full.parent_path());
  std::ofstream file(full, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) throw std::runtime_error("cannot write " + (*this / relative));
}

void TempDir::MakeDir(const std::string& relative) const {
  fs::create_directories(PathOf(*this / relative));
}

void TempDir::Symlink(const std::string& target, const std::string& relative) const {
  const fs::path full = PathOf(*this / relative);
  fs::create_directories(full.parent_path());
  // The target is written with "/" and converted to backslashes first; a relative target stays
  // relative to the link.
  fs::create_symlink(PathOf(Native(target)), full);
}

void TempDir::Fifo(const std::string& relative) const {
  // Any test that calls Fifo gets this exception.
  throw std::runtime_error("Windows has no FIFOs in the file system");
}

std::string TempDir::Read(const std::string& relative) const {
  std::ifstream file(PathOf(*this / relative), std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  return content.str();
}

void TempDir::Remove(const std::string& relative) const { fs::remove(PathOf(*this / relative)); }

bool TempDir::Exists(const std::string& relative) const {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(PathOf(*this / relative), ignored));
}

RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options) {
  // These options are refused with an exception rather than ignored.
  if (options.unprivileged || options.terminal) {
    throw std::runtime_error("RunProgram: option not available on Windows");
  }
  std::wstring command = Quote(Wide(ProgramPath()));
  for (const std::string& arg : args) command += L" " + Quote(Wide(arg));

  // Handles made with these attributes are inheritable; the read ends are then made not
  // inheritable, so only the test holds them.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  ScopedHandle out_read, out_write, err_read, err_write, null_in;
  if (!::CreatePipe(out_read.out(), out_write.out(), &inherit, 0) ||
      !::CreatePipe(err_read.out(), err_write.out(), &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  ::SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
  *null_in.out() = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);

  // Standard input is the NUL device, opened above, in the way /dev/null serves on POSIX.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in.get();
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_write.get();
  PROCESS_INFORMATION process{};
  // An empty cwd passes nullptr, so the program starts in the current directory; inheritance is on
  // so the three standard handles reach it.
  const std::wstring cwd = Wide(options.cwd);
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                        cwd.empty() ? nullptr : cwd.c_str(), &startup, &process)) {
    throw std::runtime_error("CreateProcessW failed");
  }
  ScopedHandle process_handle(process.hProcess);
  ScopedHandle thread_handle(process.hThread);
  // Only the child holds the writing ends now, so the reads end with it.
  out_write.Reset();
  err_write.Reset();

  RunResult result;
  // Both pipes are drained on threads while the process runs. A pipe left full would block the
  // program, and the wait would only end at the time-out.
  std::thread err_reader(ReadAll, err_read.get(), &result.err);
  std::thread out_reader(ReadAll, out_read.get(), &result.out);
  const DWORD waited =
      ::WaitForSingleObject(process.hProcess, static_cast<DWORD>(options.timeout_seconds) * 1000);
  // On time-out the program is ended with exit code 1, so exit_code reads 1 and only timed_out
  // tells the two cases apart.
  if (waited != WAIT_OBJECT_0) {
    result.timed_out = true;
    ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
  }
  // The readers finish once the last write end closes with the ended process.
  out_reader.join();
  err_reader.join();
  DWORD code = 0;
  ::GetExitCodeProcess(process.hProcess, &code);
  result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace orvane::testing
