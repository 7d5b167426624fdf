// Throughput of the SHA3-512 engines on one core: OpenSSL's EVP digest, the
// portable code, the single-stream AVX-512 engine, and eight streams side by
// side; and the two permutations alone. Each stream is 1 MiB of random bytes.
// (Google Benchmark's M/s and G/s are binary: 2^20 and 2^30 bytes.)
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "support/keccak.h"
#include "support/keccak_avx512.h"
#include "support/keccak_x8.h"

namespace orvane {
namespace {

constexpr std::size_t kStreamSize = 1 << 20;

// Eight different 1 MiB streams, back to back.
const std::vector<uint8_t>& Streams() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> random_bytes(8 * kStreamSize);
    std::mt19937_64 random(42);
    for (auto& byte : random_bytes) byte = static_cast<uint8_t>(random());
    return random_bytes;
  }();
  return bytes;
}

bool SkipWithoutAvx512(benchmark::State& state) {
  if (CpuHasAvx512()) return false;
  state.SkipWithError("no AVX-512 on this processor");
  return true;
}

void BM_OpenSslEvp(benchmark::State& state) {
  const uint8_t* data = Streams().data();
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  for (auto _ : state) {
    EVP_DigestInit_ex(context, EVP_sha3_512(), nullptr);
    EVP_DigestUpdate(context, data, kStreamSize);
    EVP_DigestFinal_ex(context, digest, &size);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(context);
  state.SetBytesProcessed(state.iterations() * kStreamSize);
}
BENCHMARK(BM_OpenSslEvp);

void HashOneStream(benchmark::State& state, Sha3_512 sha) {
  const uint8_t* data = Streams().data();
  uint8_t digest[64];
  for (auto _ : state) {
    sha.Update(data, kStreamSize);
    sha.Final(digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * kStreamSize);
}

void BM_Sha3Scalar(benchmark::State& state) { HashOneStream(state, Sha3_512()); }
BENCHMARK(BM_Sha3Scalar);

// The single-stream AVX-512 engine through its block function (the state
// stays in registers from block to block) and through the bare permutation.
void BM_Sha3Avx512OneStream(benchmark::State& state) {
  if (SkipWithoutAvx512(state)) return;
  HashOneStream(state, Sha3_512(Sha3_512AbsorbBlocksAvx512));
}
BENCHMARK(BM_Sha3Avx512OneStream);

void BM_Sha3Avx512OneStreamPermutation(benchmark::State& state) {
  if (SkipWithoutAvx512(state)) return;
  HashOneStream(state, Sha3_512(KeccakF1600Avx512));
}
BENCHMARK(BM_Sha3Avx512OneStreamPermutation);

// Eight 1 MiB streams; the argument is the number of blocks per
// AbsorbBlocks call (0: the whole stream in one call).
void BM_Sha3Avx512EightStreams(benchmark::State& state) {
  if (SkipWithoutAvx512(state)) return;
  const std::size_t blocks = kStreamSize / Sha3_512x8::kRate;
  const std::size_t tail = kStreamSize % Sha3_512x8::kRate;
  const std::size_t per_call =
      state.range(0) == 0 ? blocks : static_cast<std::size_t>(state.range(0));
  Sha3_512x8 lanes;
  uint8_t digest[64];
  for (auto _ : state) {
    std::array<const uint8_t*, 8> data;
    for (int lane = 0; lane < 8; ++lane) data[lane] = Streams().data() + lane * kStreamSize;
    for (std::size_t done = 0; done < blocks;) {
      const std::size_t now = std::min(per_call, blocks - done);
      lanes.AbsorbBlocks(data.data(), now);
      for (auto& pointer : data) pointer += now * Sha3_512x8::kRate;
      done += now;
    }
    for (int lane = 0; lane < 8; ++lane) {
      lanes.FinalLane(lane, data[lane], tail, digest);
      benchmark::DoNotOptimize(digest);
    }
  }
  state.SetBytesProcessed(state.iterations() * 8 * kStreamSize);
}
BENCHMARK(BM_Sha3Avx512EightStreams)->Arg(0)->Arg(16);

void BM_PermutationScalar(benchmark::State& state) {
  uint64_t lanes[25] = {1};
  for (auto _ : state) {
    KeccakF1600(lanes);
    benchmark::DoNotOptimize(lanes);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PermutationScalar);

void BM_PermutationAvx512(benchmark::State& state) {
  if (SkipWithoutAvx512(state)) return;
  uint64_t lanes[25] = {1};
  for (auto _ : state) {
    KeccakF1600Avx512(lanes);
    benchmark::DoNotOptimize(lanes);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PermutationAvx512);

}  // namespace
}  // namespace orvane

BENCHMARK_MAIN();
