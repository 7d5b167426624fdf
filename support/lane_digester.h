// The eight-lane file digester: digests a stream of files on one thread
// with the vector engines, up to eight files side by side in the lanes of
// Sha3_512x8, each lane refilled with the next file as soon as its file
// ends, and big files one at a time with the single-stream vector
// permutation. Memory is fixed: one read buffer per lane and two for big
// files, whatever the files' sizes. Worth it only where the processor has
// AVX-512; MakeFileDigester (file_digester.h) decides.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/digester.h"
#include "support/file_digester.h"
#include "support/file_source.h"
#include "support/keccak_avx512.h"
#include "support/keccak_x8.h"

namespace orvane {

class LaneDigester final : public FileDigester {
 public:
  using Job = DigestJob;

  // Files of this size or more are digested alone, with the single-stream
  // permutation, instead of sharing the lanes.
  static constexpr int64_t kBigFile = 16 << 20;
  static constexpr std::size_t kLaneBuffer = 256 * 1024;
  // A file digested alone is read in blocks of this size, the next block on
  // a second thread while the current one is digested.
  static constexpr std::size_t kBigBuffer = 4 << 20;

  // `opener` must outlive the digester.
  explicit LaneDigester(FileOpener& opener);

  // Digests jobs until `next` says that none will come and every lane has
  // finished. Every job taken gets exactly one call of `done`, unless Run
  // throws; a later Run drops the files that the lanes held then.
  void Run(const NextJob& next, const JobDone& done) override;

 private:
  struct Lane {
    bool active = false;
    uint64_t tag = 0;
    std::u16string_view path;  // the job's, to open the file again
    RereadJudge judge;         // of the file's reads so far
    int64_t read = 0;          // bytes read in the current attempt
    std::unique_ptr<InputFile> file;
    std::vector<uint8_t> buffer;
    std::size_t begin = 0;  // unabsorbed bytes are buffer[begin, end)
    std::size_t end = 0;
    bool at_end = false;  // the file has no more bytes
  };

  // Starts `job` in a lane, or finishes it at once (it could not be opened,
  // or it is big). Returns true when it took the lane.
  bool Start(const Job& job, Lane& lane, const JobDone& done);
  // Digests a big file, already open as `file`, on its own.
  void DigestAlone(std::unique_ptr<InputFile> file, const Job& job, const JobDone& done);
  // Brings a lane to at least one whole block, or finishes its file (and
  // starts it over when the file changed while it was read).
  void Refill(int index, const JobDone& done);

  FileOpener& opener_;
  Sha3_512x8 engine_;
  std::array<Lane, Sha3_512x8::kLanes> lanes_;
  std::array<std::vector<uint8_t>, 2> big_buffers_;
};

}  // namespace orvane
