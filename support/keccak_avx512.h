// Keccak engines for x86-64 processors with AVX-512: a faster single-stream
// permutation, and eight SHA3-512 streams hashed side by side in the eight
// 64-bit lanes of the vector registers.
//
// The vector code is compiled for AVX-512 function by function, so the rest
// of the program needs no special flags and still runs on processors without
// it. Every entry point checks the processor and falls back to the portable
// code of keccak.h when AVX-512 is missing, as it does in builds without
// vector code (any platform but x86-64, or ORVANE_NO_VECTOR defined). The
// fallbacks give the same results, only more slowly; callers that choose
// between engines ask CpuHasAvx512().
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/keccak.h"

namespace orvane {

// True when this build has the AVX-512 code and the processor and operating
// system support the subsets it uses (F, VL, BW, DQ).
bool CpuHasAvx512();

// KeccakF1600 (same state layout and result), about 1.4 times as fast with
// AVX-512. Lanes of the state are loaded and stored on each call.
void KeccakF1600Avx512(uint64_t state[25]);

// Sha3_512AbsorbBlocks with that permutation, keeping the state in
// registers from block to block. Suits Sha3_512's constructor.
void Sha3_512AbsorbBlocksAvx512(uint64_t state[25], const uint8_t* data, std::size_t blocks);

// Eight independent SHA3-512 streams ("lanes"). Whole 72-byte blocks are
// absorbed into several lanes at once; each lane is finished on its own, so
// a lane can start its next message while the others are mid-message. All
// lanes start reset.
class Sha3_512x8 {
 public:
  static constexpr std::size_t kRate = kSha3_512Rate;
  static constexpr int kLanes = 8;

  Sha3_512x8();

  // Starts a new, empty message in `lane` (0 to 7).
  void ResetLane(int lane);

  // Absorbs `blocks` whole 72-byte blocks, read from data[lane], into every
  // lane whose pointer is not null. Lanes whose pointer is null are left
  // exactly as they were. The eight lanes cost the same as one, so callers
  // should keep as many lanes busy as they can.
  void AbsorbBlocks(const uint8_t* const data[8], std::size_t blocks);

  // Finishes the message in `lane`: absorbs its last `tail_size` (< 72)
  // bytes with the SHA3 padding and writes its 64-byte digest. The lane is
  // then reset, ready for its next message.
  void FinalLane(int lane, const uint8_t* tail, std::size_t tail_size, uint8_t digest[64]);

 private:
  // Word i of the state of lane l is words_[i][l], so that each state word
  // of the eight lanes fills one 64-byte vector.
  alignas(64) uint64_t words_[25][kLanes];
};

}  // namespace orvane
