#include "support/keccak.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orvane {
namespace {

// One round of Keccak-f[1600] from lanes `a` into lanes `e` (theta, rho, pi,
// chi, then iota with `round_constant`). The loops have constant bounds and
// are unrolled, so the lanes live in registers.
inline void KeccakRound(const uint64_t a[25], uint64_t e[25], uint64_t round_constant) {
  uint64_t c[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
  uint64_t d[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) d[x] = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
  // Rho and pi: lane (x, y) turns and moves to (y, 2x + 3y).
  uint64_t b[25];
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) {
    const int x = i % 5;
    const int y = i / 5;
    b[y + 5 * ((2 * x + 3 * y) % 5)] = std::rotl(a[i] ^ d[x], kKeccakRhoOffsets[i]);
  }
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) {
    const int row = i - i % 5;
    e[i] = b[i] ^ (~b[row + (i + 1) % 5] & b[row + (i + 2) % 5]);
  }
  e[0] ^= round_constant;
}

}  // namespace

void KeccakF1600(uint64_t state[25]) {
  uint64_t a[25];
  uint64_t e[25];
  std::memcpy(a, state, sizeof(a));
  for (int round = 0; round < 24; round += 2) {
    KeccakRound(a, e, kKeccakRoundConstants[round]);
    KeccakRound(e, a, kKeccakRoundConstants[round + 1]);
  }
  std::memcpy(state, a, sizeof(a));
}

uint64_t LoadLane(const uint8_t* bytes) {
  uint64_t lane;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&lane, bytes, 8);
  } else {
    lane = 0;
    for (int i = 7; i >= 0; --i) lane = (lane << 8) | bytes[i];
  }
  return lane;
}

void StoreLane(uint64_t lane, uint8_t* bytes) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &lane, 8);
  } else {
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(lane >> (8 * i));
  }
}

void FinishSha3_512(uint64_t state[25], const uint8_t* tail, std::size_t tail_size,
                    uint8_t digest[64], KeccakPermutation permutation) {
  // The message is followed by the SHA3 domain bits 01, then the pad10*1
  // bits: as bytes, 0x06 after the message and 0x80 in the last byte of the
  // block (0x86 when both fall on the same byte).
  uint8_t block[kSha3_512Rate] = {};
  if (tail_size > 0) std::memcpy(block, tail, tail_size);
  block[tail_size] ^= 0x06;
  block[kSha3_512Rate - 1] ^= 0x80;
  for (std::size_t i = 0; i < kSha3_512Rate / 8; ++i) state[i] ^= LoadLane(block + 8 * i);
  permutation(state);
  for (std::size_t i = 0; i < kSha3_512DigestSize / 8; ++i) StoreLane(state[i], digest + 8 * i);
}

Sha3_512::Sha3_512() : Sha3_512(KeccakF1600) {}

Sha3_512::Sha3_512(KeccakPermutation permutation) : permutation_(permutation) { Reset(); }

void Sha3_512::Reset() {
  std::memset(state_, 0, sizeof(state_));
  pending_size_ = 0;
}

void Sha3_512::Update(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (pending_size_ > 0) {
    const std::size_t take = std::min(size, kRate - pending_size_);
    std::memcpy(pending_ + pending_size_, bytes, take);
    pending_size_ += take;
    bytes += take;
    size -= take;
    if (pending_size_ < kRate) return;
    for (std::size_t i = 0; i < kRate / 8; ++i) state_[i] ^= LoadLane(pending_ + 8 * i);
    permutation_(state_);
    pending_size_ = 0;
  }
  for (; size >= kRate; bytes += kRate, size -= kRate) {
    for (std::size_t i = 0; i < kRate / 8; ++i) state_[i] ^= LoadLane(bytes + 8 * i);
    permutation_(state_);
  }
  if (size > 0) std::memcpy(pending_, bytes, size);
  pending_size_ = size;
}

void Sha3_512::Final(uint8_t digest[64]) {
  FinishSha3_512(state_, pending_, pending_size_, digest, permutation_);
  Reset();
}

}  // namespace orvane
