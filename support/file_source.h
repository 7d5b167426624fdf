// The reading side of a file, as the digester and the log reader see it. The
// platform layer implements these; tests supply in-memory ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace orvane {

// The outcome of an operation where "not there" must be told apart from a
// real failure: a file that vanished is gone, one that cannot be read is not.
enum class IoStatus {
  kOk,
  kNotFound,
  kFailed,
  // The file was written to while it was read, each time it was tried: no
  // digest of it can be trusted.
  kChanged,
};

// What makes a file the file it is, whatever name reaches it: its device
// and file number (on Windows, its volume and file index). `known` is false
// where the platform could not tell.
struct FileId {
  uint64_t device = 0;
  uint64_t file = 0;
  bool known = false;
  bool operator==(const FileId&) const = default;
};

// A file opened for reading from its start.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to `size` bytes. Returns the count read, 0 at the end of the
  // file, or -1 on a read error.
  virtual int64_t Read(void* buffer, std::size_t size) = 0;
  // The file's size when it was opened, or -1 where that is not known. A
  // file system whose sizes are not those of its files' content (/proc,
  // /sys) counts as not knowing them.
  virtual int64_t Size() const { return -1; }
  // The identity of the open file; not known unless the platform tells.
  virtual FileId Identity() const { return {}; }

  // Whether the file still holds still: its size, modification time and
  // change time are what they were when it was opened. Asked when the file
  // has been read to its end; false when the file was written to meanwhile
  // or cannot be asked.
  virtual bool Unchanged() { return true; }
};

// A file read through another: every call is passed on. A wrapper that
// counts or holds back the reads derives from it and overrides Read.
class ForwardingInputFile : public InputFile {
 public:
  explicit ForwardingInputFile(std::unique_ptr<InputFile> file) : file_(std::move(file)) {}
  int64_t Read(void* buffer, std::size_t size) override { return file_->Read(buffer, size); }
  int64_t Size() const override { return file_->Size(); }
  FileId Identity() const override { return file_->Identity(); }
  bool Unchanged() override { return file_->Unchanged(); }

 private:
  std::unique_ptr<InputFile> file_;
};

// Opens files by path for reading.
class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // Opens a regular file for reading. Never blocks: anything that is not a
  // regular file once opened (a FIFO, a device) is kFailed. kNotFound when
  // nothing is there (a dangling symbolic link included).
  virtual IoStatus OpenForRead(std::u16string_view path, std::unique_ptr<InputFile>* file) = 0;

  // Waits before read number `attempt` (2 or more) of a file that changed
  // under the read before, so that a writer in the middle of rewriting it
  // can finish: the next read should not catch the file in a passing state
  // that holds still for a moment (a copy's truncation, say, which leaves
  // the file empty while the system frees its pages). Defined in
  // digester.cc.
  virtual void PauseBeforeReread(int attempt);

  // Says that the file at `path` is about to be opened and read, so that
  // the system may start fetching its first bytes now, beside other reads.
  // Only a hint: it reads nothing for the caller, and a file that cannot be
  // opened, or is no regular file, is passed over. Returns how many bytes
  // the system was asked to fetch: 0 where the file's bytes were in memory
  // already (or nothing was done), so that a caller can stop hinting files
  // that need none, and bound what its hints bring in. None by default.
  virtual int64_t HintWillRead(std::u16string_view path) { return 0; }

  // Says that the directory at `path` is about to be listed, so that the
  // system may fetch its entries now, beside other reads. Only a hint: a
  // directory that cannot be listed is passed over, and so is one that is
  // not on the device of `parent` where that is known (a descent that keeps
  // to one file system never touches another). None by default.
  virtual void HintWillList(std::u16string_view path, const FileId& parent) {}
};

}  // namespace orvane
