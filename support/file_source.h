// The reading side of a file, as the digester and the log reader see it. The
// platform layer implements these; tests supply in-memory ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace orvane {

// The outcome of an operation where "not there" must be told apart from a
// real failure: a file that vanished is gone, one that cannot be read is not.
enum class IoStatus { kOk, kNotFound, kFailed };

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
  // The file's size when it was opened, or -1 where that is not known.
  virtual int64_t Size() const { return -1; }
  // The identity of the open file; not known unless the platform tells.
  virtual FileId Identity() const { return {}; }
};

// Opens files by path for reading.
class FileOpener {
 public:
  virtual ~FileOpener() = default;
  // Opens a regular file for reading. Never blocks: anything that is not a
  // regular file once opened (a FIFO, a device) is kFailed. kNotFound when
  // nothing is there (a dangling symbolic link included).
  virtual IoStatus OpenForRead(std::u16string_view path, std::unique_ptr<InputFile>* file) = 0;
};

}  // namespace orvane
