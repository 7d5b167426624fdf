// The single-stream file digester: the SHA3-512 digest of a file, as 128
// lower-case hexadecimal digits, one file at a time; and the rules of
// re-reading a file that changed while it was read, which every engine
// keeps. The program digests files through file_digester.h, which picks the
// engine.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_digester.h"
#include "support/file_source.h"

namespace orvane {

inline constexpr std::size_t kDigestHexLength = 128;

class CDigester final : public FileDigester {
 public:
  // Files are opened through `opener`, which must outlive the digester.
  explicit CDigester(FileOpener& opener);
  ~CDigester() override;
  CDigester(const CDigester&) = delete;
  CDigester& operator=(const CDigester&) = delete;

  // Digests the file at `path`, read to the end where a read returns
  // nothing. kOk with the digest in `hex`; kNotFound when nothing is there;
  // kFailed when it cannot be opened or read to its end, or is not a regular
  // file; kChanged when it was written to during each of kReadAttempts
  // reads (see HeldStill). `hex` is left empty on failure. With `length`,
  // the number of bytes digested is stored there (-1 on failure).
  IoStatus DigestFileToHex(std::u16string_view path, std::u16string* hex,
                           int64_t* length = nullptr);

  // Digests everything `file` yields, or stops once it has yielded more than
  // its size at open (it grew while it was read, faster perhaps than it can
  // be read: such a read is judged changed). False on a read error. With
  // `length`, the number of bytes digested is stored there.
  bool DigestToHex(InputFile& file, std::u16string* hex, int64_t* length = nullptr);

  // The digest of bytes in memory.
  std::u16string DigestBytesToHex(std::string_view bytes);

  // Digests the jobs one after the other with DigestFileToHex.
  void Run(const NextJob& next, const JobDone& done) override;

  // Bytes asked of a file in one read.
  static constexpr std::size_t kReadBlock = 1 << 20;

 private:
  // OpenSSL's EVP where the build has it, the program's own Keccak code
  // (with the fastest block function for the processor) otherwise.
  struct Engine;
  FileOpener& opener_;
  std::unique_ptr<Engine> engine_;
  std::vector<unsigned char> buffer_;
};

// A file is read at most this many times while it keeps changing under the
// read, before it is given up as unreadable.
inline constexpr int kReadAttempts = 3;

// Whether `file`, read to its end with `length` bytes, held still while it
// was read: its size and times are those of its open, and the bytes read are
// as many as its size then (where the file system knows it). Otherwise the
// bytes read can be part old content and part new.
bool HeldStill(InputFile& file, int64_t length);

// Judges the reads of one file, one after the other: whether the read that
// just ended gives the file's digest, or the file is to be read again, or
// given up as changing. A read that held still gives it, except that once the
// file was seen changing an empty read counts only when the read before was
// empty and still too: a file rewritten in place (by a copy, say) is empty
// for a moment after its truncation, while the system frees its pages.
class RereadJudge {
 public:
  enum class Verdict { kRecord, kReadAgain, kGiveUp };
  Verdict Judge(InputFile& file, int64_t length);
  // The read about to start or going on, from 1 to kReadAttempts.
  int attempt() const { return attempt_; }

 private:
  int attempt_ = 1;
  bool changed_ = false;      // some read so far did not hold still
  bool empty_still_ = false;  // the read before was empty and held still
};

// Lower-case hexadecimal digits of `size` bytes.
std::u16string HexText(const unsigned char* bytes, std::size_t size);

}  // namespace orvane
