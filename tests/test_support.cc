/*
 * Provides the platform-independent test helpers: separator conversion, reading the program's
 * output as a terminal would show it, and building expected digests and UTF-16 logs.
 * FakeFilesPlatform wraps the shared real platform. On each open, listing or replace it first
 * checks the public maps and fields a test fills in, and only paths named in none of them reach
 * the real platform. Its in-memory file classes replay scripted content, sizes, change reports and
 * failures. Open counts and both hint sets share one mutex, since workers call in side by side.
 */
#include "tests/test_support.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "support/keccak.h"
#include "support/utf.h"

#ifdef ORVANE_HAVE_OPENSSL
#include <openssl/evp.h>
#endif

namespace orvane::testing {

// Works on a copy, so the caller's string is untouched; on POSIX kSeparator is '/' and the loop
// changes nothing.
std::string Native(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kSeparator;
  }
  return path;
}

// Returns `out` whole when the marker is missing. Each count must follow the one before: for
// "Checking files:\n0\r1\r2done" the loop finds "\r1", then "\r2", misses "\r3" and returns
// "done".
std::string AfterCounter(const std::string& out) {
  std::size_t at = out.find("Checking files:\n0");
  if (at == std::string::npos) return out;
  // Skips the 17 characters of the marker: "Checking files:" (15), the newline and the first value
  // 0.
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

// Starts with one empty line so text before any newline has a row. For "abc\rX" the carriage
// return sets the column to 0, X replaces a, and the line reads "Xbc"; a trailing newline leaves
// an empty last line.
std::vector<std::string> Screen(const std::string& out) {
  std::vector<std::string> lines(1);
  std::size_t column = 0;
  for (const char c : out) {
    if (c == '\n') {
      lines.emplace_back();
      column = 0;
    } else if (c == '\r') {
      column = 0;
    } else {
      std::string& line = lines.back();
      if (column < line.size()) {
        line[column] = c;
      } else {
        line += c;
      }
      ++column;
    }
  }
  // find_last_not_of gives npos for an empty or all-blank line, and npos + 1 wraps to 0, so such a
  // line becomes empty.
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

// Both branches fill the same 64-byte SHA3-512 digest, so the hex below has 128 characters.
std::string Sha3Hex(const std::string& bytes) {
  uint8_t digest[Sha3_512::kDigestSize];
#ifdef ORVANE_HAVE_OPENSSL
  // An implementation other than the program's own.
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha3_512(), nullptr);
#else
  // The portable code, which the known-answer tests hold to FIPS 202.
  Sha3_512 sha;
  sha.Update(bytes.data(), bytes.size());
  sha.Final(digest);
#endif
  static const char* kDigits = "0123456789abcdef";
  std::string hex;
  // Each byte gives two digits, high nibble first: 0xa7 becomes "a7".
  for (const uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// Fields are separated by tabs and the line ends in "\r\n"; a negative length keeps its minus
// sign.
std::string LogLine(const std::string& checksum, long long length, const std::string& path) {
  return checksum + "\t" + std::to_string(length) + "\t" + path + "\r\n";
}

// The result begins with the byte-order mark FF FE and stores each UTF-16 unit low byte first, so
// "é" (U+00E9) adds E9 00.
std::string Utf16Log(const std::string& utf8_text) {
  std::string bytes = "\xff\xfe";
  for (const char16_t c : DecodeUtf8(utf8_text)) {
    bytes += static_cast<char>(c & 0xff);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Starts at byte 2 whatever the first two bytes are, joins each pair low byte first, and drops a
// final odd byte because the loop needs i + 1 in range.
std::string LogText(const std::string& log_bytes) {
  std::u16string text;
  for (std::size_t i = 2; i + 1 < log_bytes.size(); i += 2) {
    text += static_cast<char16_t>(static_cast<unsigned char>(log_bytes[i]) |
                                  (static_cast<unsigned char>(log_bytes[i + 1]) << 8));
  }
  return EncodeUtf8(text);
}

// The platform is made on the first call and kept for the process; a function-local static is
// initialized once, even when threads call at the same time.
Platform& SystemPlatform() {
  static const std::unique_ptr<Platform> platform = MakeSystemPlatform();
  return *platform;
}

namespace {

// A fail_after_ of -1 means reads never fail. Otherwise reads stop at that offset and the next one
// returns -1: with 10 bytes and fail_after_ 4, a Read of 8 returns 4 and the following Read
// returns -1.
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

// A file served from memory whose read, size and stillness are chosen by
// the test.
class ScriptedInputFile final : public InputFile {
 public:
  ScriptedInputFile(std::string bytes, int64_t size, bool still, std::size_t most_per_read)
      : bytes_(std::move(bytes)), size_(size), still_(still), most_per_read_(most_per_read) {}
  int64_t Size() const override { return size_; }
  int64_t Read(void* buffer, std::size_t size) override {
    if (endless_) {  // grows faster than it is read
      const std::size_t n = std::min(size, most_per_read_);
      // Endless reads never return 0, so the file only ends when its reader stops on its own.
      std::memset(buffer, 'e', n);
      return static_cast<int64_t>(n);
    }
    // At most most_per_read_ bytes per call whatever Size reports, and 0 once the content is used
    // up.
    const std::size_t n = std::min({size, most_per_read_, bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<int64_t>(n);
  }
  bool Unchanged() override { return still_; }
  void MakeEndless() { endless_ = true; }

 private:
  bool endless_ = false;
  std::string bytes_;
  int64_t size_;
  bool still_;
  std::size_t most_per_read_;
  std::size_t at_ = 0;
};

// Passes writes on to a real replacement until the set number of bytes.
class FailingOutputFile final : public OutputFile {
 public:
  FailingOutputFile(std::unique_ptr<OutputFile> real, int64_t fail_after, bool commit_fails)
      : real_(std::move(real)), fail_after_(fail_after), commit_fails_(commit_fails) {}
  // A write that would cross fail_after_ passes on just the bytes up to the limit and reports
  // failure. With a limit of 100 and 90 written, a 20-byte write forwards 10; every later write
  // forwards 0 and fails too.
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
  // With commit_fails set, the real file's Commit is not called at all.
  bool Commit() override { return !commit_fails_ && real_->Commit(); }

 private:
  std::unique_ptr<OutputFile> real_;
  int64_t fail_after_;
  bool commit_fails_;
  int64_t written_ = 0;
};

}  // namespace

// Everything not overridden goes to the shared system platform.
FakeFilesPlatform::FakeFilesPlatform() : ForwardingPlatform(SystemPlatform()) {}
FakeFilesPlatform::~FakeFilesPlatform() = default;

// Counts grow before any scripted failure is returned, so opens failed through open_failures count
// too; only throw_on_open skips the count.
int FakeFilesPlatform::OpenCount(const std::u16string& path) const {
  const std::lock_guard lock(opens_mutex_);
  const auto found = opens_.find(path);
  return found == opens_.end() ? 0 : found->second;
}

std::set<std::u16string> FakeFilesPlatform::Hinted() const {
  const std::lock_guard lock(opens_mutex_);
  return hinted_;
}

std::set<std::u16string> FakeFilesPlatform::ListHinted() const {
  const std::lock_guard lock(opens_mutex_);
  return list_hinted_;
}

void FakeFilesPlatform::HintWillList(WStringView path, const FileId& parent) {
  {
    const std::lock_guard lock(opens_mutex_);
    list_hinted_.insert(std::u16string(path));
  }
  ForwardingPlatform::HintWillList(path, parent);
}

// The file is removed before the hint is recorded or forwarded, so the real platform's hint
// already finds it gone. The path is recorded before throw_on_hint throws, so Hinted lists it
// either way.
int64_t FakeFilesPlatform::HintWillRead(WStringView path) {
  const std::u16string key(path);
  if (vanish_on_hint.count(key) != 0) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(key), ignored);
  }
  {
    const std::lock_guard lock(opens_mutex_);
    hinted_.insert(key);
  }
  if (throw_on_hint) throw std::bad_alloc();
  ForwardingPlatform::HintWillRead(path);
  // Every hint counts as one that helped (one byte asked for), so that
  // hinting never stops here.
  return 1;
}

IoStatus FakeFilesPlatform::OpenForRead(WStringView path, std::unique_ptr<InputFile>* file) {
  const std::u16string key(path);
  if (key == throw_on_open) throw std::runtime_error("opening failed on purpose");
  int open_index = 0;
  {
    const std::lock_guard lock(opens_mutex_);
    // open_index is the number of earlier opens of this path, 0 for the first.
    open_index = opens_[key]++;
  }
  if (auto found = versions.find(key); found != versions.end()) {
    const std::vector<std::string>& v = found->second;
    // Opens past the last version keep serving the last one.
    const std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(open_index), v.size() - 1);
    std::string bytes = v[k];
    const auto passing = still_opens.find(key);
    const bool still = k + 1 == v.size() ||
                       (passing != still_opens.end() && passing->second.count(open_index) != 0);
    if (!still) {
      const std::size_t half = bytes.size() / 2;
      // With versions "abcd" then "WXYZ12", open 0 serves "ab" + "YZ12" = "abYZ12" while Size
      // reports 4. A next version no longer than half adds nothing.
      bytes = bytes.substr(0, half) + (v[k + 1].size() > half ? v[k + 1].substr(half) : "");
    }
    const auto size = size_at_open.find(key);
    *file = std::make_unique<ScriptedInputFile>(
        std::move(bytes),
        size != size_at_open.end() ? size->second : static_cast<int64_t>(v[k].size()), still,
        std::size_t{1} << 30);
    return IoStatus::kOk;
  }
  // Endless files report themselves changed (still is false) and hand out 65536 bytes per read.
  if (auto found = endless_files.find(key); found != endless_files.end()) {
    auto endless = std::make_unique<ScriptedInputFile>("", found->second, false, 1 << 16);
    endless->MakeEndless();
    *file = std::move(endless);
    return IoStatus::kOk;
  }
  if (auto found = pseudo_files.find(key); found != pseudo_files.end()) {
    *file = std::make_unique<ScriptedInputFile>(found->second, -1, true, 4071);
    return IoStatus::kOk;
  }
  // The scripted kinds above take precedence over open_failures for the same path.
  if (auto failure = open_failures.find(key); failure != open_failures.end()) {
    return failure->second;
  }
  const auto fail_after = read_fails_after.find(key);
  const int64_t limit = fail_after == read_fails_after.end() ? -1 : fail_after->second;
  if (auto found = files.find(key); found != files.end()) {
    *file = std::make_unique<MemoryInputFile>(found->second, limit);
    return IoStatus::kOk;
  }
  // A real file with a read limit is read whole into memory first, so the limit applies to it as
  // to a file in `files`; a failed real open is passed on.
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

// Every replaced file is wrapped; with write_fails_after -1 and commit_fails false, writes and the
// commit pass straight through.
IoStatus FakeFilesPlatform::OpenForReplace(WStringView path, std::unique_ptr<OutputFile>* file) {
  std::unique_ptr<OutputFile> real;
  const IoStatus status = target().OpenForReplace(path, &real);
  if (status != IoStatus::kOk) return status;
  *file = std::make_unique<FailingOutputFile>(std::move(real), write_fails_after, commit_fails);
  return IoStatus::kOk;
}

}  // namespace orvane::testing
