// Keccak-f[1600] and SHA3-512 in portable C++ (no intrinsics), as defined
// in FIPS 202. This is the code every platform can run; the AVX-512 engines
// (keccak_avx512.h for one stream, keccak_x8.h for eight side by side) share
// its constants and finish their streams with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane {

// The 24 round constants of Keccak-f[1600]: bit 2^j - 1 of round i's
// constant is bit j + 7i of the output of the degree-8 LFSR x^8 + x^6 + x^5 +
// x^4 + 1 started at 1. Computed from that definition rather than typed in
// as a table.
constexpr std::array<uint64_t, 24> MakeKeccakRoundConstants() {
  std::array<uint64_t, 24> constants{};
  unsigned lfsr = 1;
  for (int round = 0; round < 24; ++round) {
    for (int j = 0; j < 7; ++j) {
      if (lfsr & 1) constants[round] |= uint64_t{1} << ((1 << j) - 1);
      lfsr <<= 1;
      if (lfsr & 0x100) lfsr ^= 0x171;
    }
  }
  return constants;
}
inline constexpr std::array<uint64_t, 24> kKeccakRoundConstants = MakeKeccakRoundConstants();

// The rotation of each lane in the rho step, indexed x + 5 * y: lane (1, 0)
// turns by 1, and walking (x, y) -> (y, 2x + 3y) the t-th lane reached turns
// by (t + 1)(t + 2) / 2 modulo 64. Lane (0, 0) does not turn.
constexpr std::array<unsigned, 25> MakeKeccakRhoOffsets() {
  std::array<unsigned, 25> offsets{};
  int x = 1;
  int y = 0;
  for (unsigned t = 0; t < 24; ++t) {
    offsets[x + 5 * y] = ((t + 1) * (t + 2) / 2) % 64;
    const int next_y = (2 * x + 3 * y) % 5;
    x = y;
    y = next_y;
  }
  return offsets;
}
inline constexpr std::array<unsigned, 25> kKeccakRhoOffsets = MakeKeccakRhoOffsets();

// Pi moves lane (x', y') to (y', 2x' + 3y'): lane i = (x, y) of the result
// comes from lane KeccakPiSource(i) = (x + 3y, x).
constexpr std::size_t KeccakPiSource(std::size_t i) {
  return (i % 5 + 3 * (i / 5)) % 5 + 5 * (i % 5);
}

// Applies the 24 rounds of Keccak-f[1600] to `state`. Lane (x, y) is
// state[x + 5 * y]; a lane holds its eight bytes in little-endian order.
void KeccakF1600(uint64_t state[25]);

// Loads and stores a lane from or to bytes, little-endian on every host.
uint64_t LoadLane(const uint8_t* bytes);
void StoreLane(uint64_t lane, uint8_t* bytes);

// SHA3-512 parameters: the sponge absorbs 72 bytes between permutations and
// squeezes a 64-byte digest.
inline constexpr std::size_t kSha3_512Rate = 72;
inline constexpr std::size_t kSha3_512DigestSize = 64;

// Absorbs `blocks` whole 72-byte blocks of a message, read from `data`,
// into a SHA3-512 sponge state (each block is added into the first nine
// lanes, then permuted).
void Sha3_512AbsorbBlocks(uint64_t state[25], const uint8_t* data, std::size_t blocks);

// A permutation with the effect of KeccakF1600, or a function with the
// effect of Sha3_512AbsorbBlocks: the portable ones, or faster ones for the
// running processor (KeccakF1600Avx512, Sha3_512AbsorbBlocksAvx512). A block
// function is faster, as it can keep the state in registers between blocks.
using KeccakPermutation = void (*)(uint64_t state[25]);
using Sha3_512BlockFunction = void (*)(uint64_t state[25], const uint8_t* data, std::size_t blocks);

// Finishes a SHA3-512 sponge whose whole blocks are absorbed in `state`:
// absorbs the `tail_size` (< 72) remaining bytes of the message with the
// SHA3 padding and writes the 64-byte digest. `state` is left spent (it no
// longer holds a message in progress).
void FinishSha3_512(uint64_t state[25], const uint8_t* tail, std::size_t tail_size,
                    uint8_t digest[64], KeccakPermutation permutation = KeccakF1600);
void FinishSha3_512(uint64_t state[25], const uint8_t* tail, std::size_t tail_size,
                    uint8_t digest[64], Sha3_512BlockFunction absorb);

// Incremental SHA3-512 of one message fed in pieces of any size.
class Sha3_512 {
 public:
  static constexpr std::size_t kRate = kSha3_512Rate;
  static constexpr std::size_t kDigestSize = kSha3_512DigestSize;

  // Uses the portable code.
  Sha3_512();
  // Absorbs whole blocks with `absorb`, e.g. Sha3_512AbsorbBlocksAvx512.
  explicit Sha3_512(Sha3_512BlockFunction absorb);
  // Permutes with `permutation`, e.g. KeccakF1600Avx512.
  explicit Sha3_512(KeccakPermutation permutation);

  // Forgets everything absorbed so far and starts a new message.
  void Reset();
  // Absorbs the next `size` bytes of the message.
  void Update(const void* data, std::size_t size);
  // Writes the digest of everything absorbed since the last Reset or Final,
  // then starts a new message.
  void Final(uint8_t digest[64]);

 private:
  void AbsorbBlocks(const uint8_t* data, std::size_t blocks);

  // One of the two is set.
  Sha3_512BlockFunction absorb_ = nullptr;
  KeccakPermutation permutation_ = nullptr;
  uint64_t state_[25];
  uint8_t pending_[kRate];
  std::size_t pending_size_ = 0;
};

}  // namespace orvane
