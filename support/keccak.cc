#include "support/keccak.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

namespace orvane {

// Spot checks of the computed constants: the first, second and last round
// constants, and the rotations of lanes (1, 0), (0, 1) and (4, 4).
static_assert(kKeccakRoundConstants[0] == 0x0000000000000001);
static_assert(kKeccakRoundConstants[1] == 0x0000000000008082);
static_assert(kKeccakRoundConstants[23] == 0x8000000080008008);
static_assert(kKeccakRhoOffsets[1] == 1 && kKeccakRhoOffsets[5] == 36 &&
              kKeccakRhoOffsets[24] == 14);

namespace {

// The steps are fold expressions over index packs rather than loops, so
// that every index and rotation is a constant and the compiler can keep the
// lanes in registers; they must be inlined into the round loop for that.
#if defined(__GNUC__)
#define ORVANE_FORCE_INLINE __attribute__((always_inline)) inline
#else
#define ORVANE_FORCE_INLINE inline
#endif

// The column parities of `a`: c[x] = a[x, 0] ^ ... ^ a[x, 4].
template <std::size_t... X>
ORVANE_FORCE_INLINE void Parities(const uint64_t* a, uint64_t* c, std::index_sequence<X...>) {
  ((c[X] = a[X] ^ a[X + 5] ^ a[X + 10] ^ a[X + 15] ^ a[X + 20]), ...);
}

// Theta's column terms from the parities: d[x] = c[x - 1] ^ rotl(c[x + 1], 1).
template <std::size_t... X>
ORVANE_FORCE_INLINE void ThetaTerms(const uint64_t* c, uint64_t* d, std::index_sequence<X...>) {
  ((d[X] = c[(X + 4) % 5] ^ std::rotl(c[(X + 1) % 5], 1)), ...);
}

// Applies theta's terms `d`, then rho, pi and chi (and iota on row 0),
// giving row kY of `e` from the five lanes of `a` that pi moves into it.
// Also adds the new row into the parities `c` of `e`, which saves reading
// the lanes again in the next round. Working row by row keeps few values
// alive at once (x86-64 has 16 registers for 25 lanes).
template <std::size_t kY, std::size_t... X>
ORVANE_FORCE_INLINE void RoundRow(const uint64_t* a, const uint64_t* d, uint64_t* e, uint64_t* c,
                                  uint64_t round_constant, std::index_sequence<X...>) {
  uint64_t b[5];
  ((b[X] = std::rotl(a[KeccakPiSource(X + 5 * kY)] ^ d[KeccakPiSource(X + 5 * kY) % 5],
                     static_cast<int>(kKeccakRhoOffsets[KeccakPiSource(X + 5 * kY)]))),
   ...);
  ((e[X + 5 * kY] = b[X] ^ (~b[(X + 1) % 5] & b[(X + 2) % 5])), ...);
  if constexpr (kY == 0) {
    e[0] ^= round_constant;
    ((c[X] = e[X]), ...);
  } else {
    ((c[X] ^= e[X + 5 * kY]), ...);
  }
}

// One round of Keccak-f[1600] (theta, rho, pi, chi, iota) from `a`, whose
// column parities are in `c`, into `e`, whose parities then replace `c`.
template <std::size_t... Y>
ORVANE_FORCE_INLINE void KeccakRound(const uint64_t* a, uint64_t* c, uint64_t* e,
                                     uint64_t round_constant, std::index_sequence<Y...>) {
  uint64_t d[5];
  ThetaTerms(c, d, std::make_index_sequence<5>());
  (RoundRow<Y>(a, d, e, c, round_constant, std::make_index_sequence<5>()), ...);
}

// The 24 rounds on lanes `a`, with `e` as scratch space.
ORVANE_FORCE_INLINE void Permute(uint64_t* a, uint64_t* e) {
  uint64_t c[5];
  Parities(a, c, std::make_index_sequence<5>());
  for (int round = 0; round < 24; round += 2) {
    KeccakRound(a, c, e, kKeccakRoundConstants[round], std::make_index_sequence<5>());
    KeccakRound(e, c, a, kKeccakRoundConstants[round + 1], std::make_index_sequence<5>());
  }
}

}  // namespace

void KeccakF1600(uint64_t state[25]) {
  uint64_t a[25];
  uint64_t e[25];
  std::memcpy(a, state, sizeof(a));
  Permute(a, e);
  std::memcpy(state, a, sizeof(a));
}

void Sha3_512AbsorbBlocks(uint64_t state[25], const uint8_t* data, std::size_t blocks) {
  uint64_t a[25];
  uint64_t e[25];
  std::memcpy(a, state, sizeof(a));
  for (std::size_t block = 0; block < blocks; ++block, data += kSha3_512Rate) {
    for (std::size_t i = 0; i < kSha3_512Rate / 8; ++i) a[i] ^= LoadLane(data + 8 * i);
    Permute(a, e);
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

namespace {

// The last block of a message of which `tail_size` (< 72) bytes are left:
// they are followed by the SHA3 domain bits 01, then the pad10*1 bits; as
// bytes, 0x06 after the message and 0x80 in the last byte of the block
// (0x86 when both fall on the same byte).
void PadLastBlock(const uint8_t* tail, std::size_t tail_size, uint8_t block[kSha3_512Rate]) {
  std::memset(block, 0, kSha3_512Rate);
  if (tail_size > 0) std::memcpy(block, tail, tail_size);
  block[tail_size] ^= 0x06;
  block[kSha3_512Rate - 1] ^= 0x80;
}

void Squeeze(const uint64_t state[25], uint8_t digest[64]) {
  for (std::size_t i = 0; i < kSha3_512DigestSize / 8; ++i) StoreLane(state[i], digest + 8 * i);
}

}  // namespace

void FinishSha3_512(uint64_t state[25], const uint8_t* tail, std::size_t tail_size,
                    uint8_t digest[64], KeccakPermutation permutation) {
  uint8_t block[kSha3_512Rate];
  PadLastBlock(tail, tail_size, block);
  for (std::size_t i = 0; i < kSha3_512Rate / 8; ++i) state[i] ^= LoadLane(block + 8 * i);
  permutation(state);
  Squeeze(state, digest);
}

void FinishSha3_512(uint64_t state[25], const uint8_t* tail, std::size_t tail_size,
                    uint8_t digest[64], Sha3_512BlockFunction absorb) {
  uint8_t block[kSha3_512Rate];
  PadLastBlock(tail, tail_size, block);
  absorb(state, block, 1);
  Squeeze(state, digest);
}

Sha3_512::Sha3_512() : Sha3_512(Sha3_512AbsorbBlocks) {}

Sha3_512::Sha3_512(Sha3_512BlockFunction absorb) : absorb_(absorb) { Reset(); }

Sha3_512::Sha3_512(KeccakPermutation permutation) : permutation_(permutation) { Reset(); }

void Sha3_512::AbsorbBlocks(const uint8_t* data, std::size_t blocks) {
  if (absorb_ != nullptr) {
    absorb_(state_, data, blocks);
    return;
  }
  for (std::size_t block = 0; block < blocks; ++block, data += kRate) {
    for (std::size_t i = 0; i < kRate / 8; ++i) state_[i] ^= LoadLane(data + 8 * i);
    permutation_(state_);
  }
}

void Sha3_512::Reset() {
  std::memset(state_, 0, sizeof(state_));
  pending_size_ = 0;
}

void Sha3_512::Update(const void* data, std::size_t size) {
  if (size == 0) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (pending_size_ > 0) {
    const std::size_t take = std::min(size, kRate - pending_size_);
    std::memcpy(pending_ + pending_size_, bytes, take);
    pending_size_ += take;
    bytes += take;
    size -= take;
    if (pending_size_ < kRate) return;
    AbsorbBlocks(pending_, 1);
    pending_size_ = 0;
  }
  const std::size_t blocks = size / kRate;
  if (blocks > 0) AbsorbBlocks(bytes, blocks);
  bytes += blocks * kRate;
  size -= blocks * kRate;
  if (size > 0) std::memcpy(pending_, bytes, size);
  pending_size_ = size;
}

void Sha3_512::Final(uint8_t digest[64]) {
  if (absorb_ != nullptr) {
    FinishSha3_512(state_, pending_, pending_size_, digest, absorb_);
  } else {
    FinishSha3_512(state_, pending_, pending_size_, digest, permutation_);
  }
  Reset();
}

}  // namespace orvane
