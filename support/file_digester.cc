#include "support/file_digester.h"

#include <utility>

#include "support/digester.h"
#include "support/keccak_avx512.h"
#include "support/lane_digester.h"

namespace orvane {

IoStatus FileDigester::DigestFile(std::u16string_view path, int64_t size, std::u16string* hex,
                                  int64_t* length) {
  bool given = false;
  IoStatus outcome = IoStatus::kFailed;
  hex->clear();
  if (length) *length = -1;
  Run(
      [&](bool, DigestJob* job) {
        if (given) return false;
        given = true;
        *job = DigestJob{path, size, 0};
        return true;
      },
      [&](uint64_t, IoStatus status, std::u16string digest, int64_t digested) {
        outcome = status;
        *hex = std::move(digest);
        if (length) *length = digested;
      });
  return outcome;
}

std::unique_ptr<FileDigester> MakeFileDigester(FileOpener& opener, bool side_by_side) {
  // The eight lanes pay off only where the vector code runs: the portable
  // way through them hashes one lane after the other, slower than one
  // stream through OpenSSL.
  static const bool lanes = CpuHasAvx512();
  if (side_by_side && lanes) return std::make_unique<LaneDigester>(opener);
  return std::make_unique<CDigester>(opener);
}

const char* DigestEngineName(bool side_by_side) {
  if (side_by_side && CpuHasAvx512()) return "AVX-512, 8 lanes";
#ifdef ORVANE_HAVE_OPENSSL
  return "OpenSSL";
#else
  return CpuHasAvx512() ? "AVX-512" : "portable";
#endif
}

}  // namespace orvane
