// The SHA3-512 digest of a file, as 128 lower-case hexadecimal digits.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_source.h"

namespace orvane {

inline constexpr std::size_t kDigestHexLength = 128;

class CDigester {
 public:
  // Files are opened through `opener`, which must outlive the digester.
  explicit CDigester(FileOpener& opener);
  ~CDigester();
  CDigester(const CDigester&) = delete;
  CDigester& operator=(const CDigester&) = delete;

  // Digests the file at `path`. kOk with the digest in `hex`; kNotFound when
  // nothing is there; kFailed when it cannot be opened or read to its end,
  // or is not a regular file. `hex` is left empty on failure. With `size`,
  // the file's size when it was opened is stored there (-1 if not known).
  IoStatus DigestFileToHex(std::u16string_view path, std::u16string* hex, int64_t* size = nullptr);

  // Digests everything `file` yields. False on a read error.
  bool DigestToHex(InputFile& file, std::u16string* hex);

  // The digest of bytes in memory.
  std::u16string DigestBytesToHex(std::string_view bytes);

  // Bytes asked of a file in one read.
  static constexpr std::size_t kReadBlock = 1 << 20;

 private:
  // OpenSSL's EVP where the build has it, the program's own Keccak code
  // otherwise.
  struct Engine;
  FileOpener& opener_;
  std::unique_ptr<Engine> engine_;
  std::vector<unsigned char> buffer_;
};

// Lower-case hexadecimal digits of `size` bytes.
std::u16string HexText(const unsigned char* bytes, std::size_t size);

}  // namespace orvane
