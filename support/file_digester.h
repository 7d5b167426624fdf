// The one way the program digests files: jobs go in, one outcome per job
// comes out, and the engine that does the work is chosen here, once, from
// what this build and processor offer. Callers never see the engines:
//
// - one file at a time (CDigester in digester.h): OpenSSL where the build
//   has it, otherwise the program's own Keccak code, with the AVX-512 block
//   function where the processor has it;
// - up to eight files side by side in the eight-lane vector engine
//   (LaneDigester in lane_digester.h), where the processor has AVX-512 and
//   the caller asks for it.
//
// Every engine keeps the same rules: a file is read to the end where a read
// returns nothing, and read again when it was written to meanwhile (see
// RereadJudge in digester.h); the digests are the same byte for byte.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "support/file_source.h"

namespace orvane {

struct DigestJob {
  std::u16string_view path;  // must stay valid until the job is done
  int64_t size = 0;          // as listed, or -1 when the listing did not know it
  uint64_t tag = 0;          // handed back with the outcome
};

class FileDigester {
 public:
  // Gives the next job and returns true. With `wait` it may block until a
  // job comes; it returns false when none will come any more. Without
  // `wait` it returns false at once when no job is ready.
  using NextJob = std::function<bool(bool wait, DigestJob* job)>;
  // Receives each job's outcome: the digest as 128 lower-case hexadecimal
  // digits and the number of bytes digested when `status` is kOk (no digest
  // and -1 bytes otherwise). kNotFound when nothing is there; kFailed when
  // the file cannot be opened or read to its end; kChanged when it was
  // written to during each of kReadAttempts reads.
  using JobDone =
      std::function<void(uint64_t tag, IoStatus status, std::u16string hex, int64_t length)>;

  virtual ~FileDigester() = default;

  // Digests jobs until `next` says that none will come and every job taken
  // is done. Every job taken gets exactly one call of `done` unless Run
  // throws: then the jobs taken and not done are the caller's to settle, and
  // Run may be called again, starting afresh.
  virtual void Run(const NextJob& next, const JobDone& done) = 0;

  // Digests the one file at `path` (listed with `size`, -1 when not known),
  // on the caller's thread. The outcome is as JobDone describes; `length`
  // may be null.
  IoStatus DigestFile(std::u16string_view path, int64_t size, std::u16string* hex, int64_t* length);
};

// A digester whose files are read through `opener`, which must outlive it.
// With `side_by_side`, a caller that keeps jobs coming has them digested
// several at once where the processor allows (the eight-lane engine);
// without, one file at a time. The processor is asked once per process.
std::unique_ptr<FileDigester> MakeFileDigester(FileOpener& opener, bool side_by_side);

// The name of the engine that MakeFileDigester picks for `side_by_side` on
// this build and processor: "AVX-512, 8 lanes", "OpenSSL", "AVX-512" (the
// program's own code, one stream) or "portable" (its own code, no vector
// instructions).
const char* DigestEngineName(bool side_by_side);

}  // namespace orvane
