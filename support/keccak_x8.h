// Eight independent SHA3-512 streams hashed side by side in the eight 64-bit
// lanes of the AVX-512 vector registers: the eight-lane Keccak engine. On a
// processor without AVX-512, or in a build without the vector code, the
// lanes are hashed one after the other with the portable code of keccak.h;
// the results are the same, only slower.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/keccak.h"

namespace orvane {

// The eight streams ("lanes"). Whole 72-byte blocks are absorbed into
// several lanes at once; each lane is finished on its own, so a lane can
// start its next message while the others are mid-message. All lanes start
// reset.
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
