// The bit mixer of the row grid's hash tables.
#pragma once

#include <cstdint>

namespace orvane {

// Spreads every bit of `x` over all bits of the result (the finaliser of
// MurmurHash3), so that keys differing in a few low bits land far apart in a
// table indexed by the low bits.
inline uint64_t MixBits(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

}  // namespace orvane
