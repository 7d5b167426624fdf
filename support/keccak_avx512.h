// The single-stream Keccak engine for x86-64 processors with AVX-512: a
// faster permutation, and a SHA3-512 block function built on it. (The eight
// streams side by side are in keccak_x8.h.)
//
// The vector code is compiled for AVX-512 function by function, so the rest
// of the program needs no special flags and still runs on processors without
// it. Every function falls back to the portable code of keccak.h when
// AVX-512 is missing, as it does in builds without vector code (any platform
// but x86-64, or ORVANE_NO_VECTOR defined). The fallbacks give the same
// results, only more slowly. Files are digested through digest_engine.h,
// which picks the engine; only it and the engines' tests and benchmarks come
// here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "support/keccak.h"

namespace orvane {

// True when this build has the AVX-512 code and the processor and operating
// system support the subsets it uses (F, VL, BW, DQ). The processor is
// asked once, on the first call.
bool CpuHasAvx512();

// KeccakF1600 (same state layout and result), about 1.4 times as fast with
// AVX-512. Lanes of the state are loaded and stored on each call.
void KeccakF1600Avx512(uint64_t state[25]);

// Sha3_512AbsorbBlocks with that permutation, keeping the state in
// registers from block to block. Suits Sha3_512's constructor.
void Sha3_512AbsorbBlocksAvx512(uint64_t state[25], const uint8_t* data, std::size_t blocks);

// The fastest SHA3-512 block function for this processor: the AVX-512 one
// where it runs, the portable one otherwise. Chosen on the first call, so
// that hashing does not ask again for every run of blocks.
Sha3_512BlockFunction FastestSha3_512Blocks();

}  // namespace orvane
