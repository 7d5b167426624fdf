// Shared test helpers: temporary fixture trees, running the built program,
// and reading its outputs.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/forwarding_platform.h"

namespace orvane::testing {

// The platform's path separator, and `path` with every "/" turned into it.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif
std::string Native(std::string path);

// The built program, and a file of the source tree, as paths that this
// platform can open.
std::string ProgramPath();
std::string SourcePath(const std::string& relative);

// A directory that exists for the life of the object, removed with all it
// holds afterwards. Paths given to its members are relative to it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path, UTF-8, with the platform's separators.
  const std::string& path() const { return path_; }
  // `relative` (written with "/") below the directory, as Native makes it.
  std::string operator/(const std::string& relative) const {
    return path_ + Native("/" + relative);
  }

  // Creates parent directories as needed.
  void Write(const std::string& relative, const std::string& content) const;
  void MakeDir(const std::string& relative) const;
  void Symlink(const std::string& target, const std::string& relative) const;
  void Fifo(const std::string& relative) const;
  std::string Read(const std::string& relative) const;
  // Removes a file or an empty directory.
  void Remove(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::string path_;
};

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
  bool timed_out = false;
};

struct RunOptions {
  std::string cwd;            // where the program starts; the current one when empty
  bool unprivileged = false;  // run as the user "nobody" through setpriv
  bool terminal = false;      // standard output is a terminal (a pseudo-terminal in raw mode)
  int timeout_seconds = 120;
};

// Runs the built program with `args` (without the program's name). On
// Windows `unprivileged` and `terminal` are not available (the tests that need
// them are POSIX ones).
RunResult RunProgram(const std::vector<std::string>& args, const RunOptions& options = {});

// The text after "Checking files:\n" and the counter: everything the run
// printed after the last counter value.
std::string AfterCounter(const std::string& out);

// What a terminal shows after `out`, line by line without trailing blanks:
// "\r" takes the cursor back to the start of its line, where the next
// characters overwrite what stands there.
std::vector<std::string> Screen(const std::string& out);

// The SHA3-512 digest of bytes, as lower-case hex.
std::string Sha3Hex(const std::string& bytes);

// A log line as the program writes it, and a whole log (FF FE and UTF-16LE).
std::string LogLine(const std::string& checksum, long long length, const std::string& path);
std::string Utf16Log(const std::string& utf8_text);
// The UTF-8 text of a UTF-16LE log (mark dropped).
std::string LogText(const std::string& log_bytes);

// A platform that serves some files from memory and can make chosen calls
// fail; everything else goes to the real platform.
class FakeFilesPlatform : public ForwardingPlatform {
 public:
  FakeFilesPlatform();
  ~FakeFilesPlatform() override;

  std::map<std::u16string, std::string> files;         // path -> bytes
  std::map<std::u16string, IoStatus> open_failures;    // path -> status to return
  std::map<std::u16string, int64_t> read_fails_after;  // path -> bytes before a read error
  std::map<std::u16string, IoStatus> list_failures;    // directory -> status to return
  std::u16string throw_on_list;                        // listing this directory throws
  std::u16string throw_on_open;                        // opening this file throws
  // Writes to a replaced file fail once this many bytes were written (-1: never).
  int64_t write_fails_after = -1;
  bool commit_fails = false;

  // Files written to while they are read. The k-th open of `path` serves the
  // first half of versions[k] and the rest of versions[k + 1] (a torn read),
  // and at its end reports the file changed, until the last version, which
  // holds still. Size() is the size of versions[k].
  std::map<std::u16string, std::vector<std::string>> versions;
  // Opens (counted from 0) of a file in `versions` that serve their version
  // whole and hold still, though a later version follows (a passing state).
  std::map<std::u16string, std::set<int>> still_opens;
  // Files whose size at open is given here instead of their content's (as
  // when a write landed within one tick of the file's times).
  std::map<std::u16string, int64_t> size_at_open;
  // Pseudo files: the content is served in reads of at most 4071 bytes, and
  // the file's size is not known (as /proc reports 0 for megabytes).
  std::map<std::u16string, std::string> pseudo_files;
  // Files that grow faster than they can be read: each read of one yields
  // bytes without end. Mapped to their size at open.
  std::map<std::u16string, int64_t> endless_files;
  // How often each path was opened for reading.
  int OpenCount(const std::u16string& path) const;
  // Files deleted from the disk when they are hinted, as if removed between
  // the hint and their read; and every path hinted so far.
  std::set<std::u16string> vanish_on_hint;
  bool throw_on_hint = false;  // each hint throws std::bad_alloc, once recorded
  std::set<std::u16string> Hinted() const;
  int64_t HintWillRead(WStringView path) override;
  // The directories hinted before their listing, recorded.
  std::set<std::u16string> ListHinted() const;
  void HintWillList(WStringView path, const FileId& parent) override;
  // Pauses before a file is read again take no time here; they are counted.
  void PauseBeforeReread(int attempt) override { ++pauses; }
  std::atomic<int> pauses{0};

  IoStatus OpenForRead(WStringView path, std::unique_ptr<InputFile>* file) override;
  IoStatus OpenForReplace(WStringView path, std::unique_ptr<OutputFile>* file) override;
  IoStatus ListDirectory(WStringView directory, std::unique_ptr<DirSearch>* listing) override;
  void WriteStdout(std::string_view bytes) override { out += bytes; }
  void WriteStderr(std::string_view bytes) override { err += bytes; }
  bool StdoutIsTerminal() override { return false; }

  std::string out;
  std::string err;

 private:
  mutable std::mutex opens_mutex_;  // workers open files side by side
  std::map<std::u16string, int> opens_;
  std::set<std::u16string> hinted_;       // under opens_mutex_
  std::set<std::u16string> list_hinted_;  // under opens_mutex_
};

#ifdef _WIN32
// Removes a directory and all it holds, reaching every entry by its exact
// name (`exact` is in the "\\?\" form), so that names the plain form cannot
// reach, such as one ending in a dot or a blank, go too.
void RemoveTree(const std::wstring& exact);
#endif

// The real platform, shared by the tests.
Platform& SystemPlatform();

}  // namespace orvane::testing
