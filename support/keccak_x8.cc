#include "support/keccak_x8.h"

#include <cstring>
#include <utility>

#include "support/keccak_avx512.h"
#include "support/keccak_avx512_code.h"

namespace orvane {
namespace {

// The scalar way through the eight lanes, for processors without AVX-512.
void AbsorbBlocksOneByOne(uint64_t words[25][8], const uint8_t* const data[8], std::size_t blocks) {
  for (int lane = 0; lane < 8; ++lane) {
    const uint8_t* bytes = data[lane];
    if (bytes == nullptr) continue;
    uint64_t state[25];
    for (int i = 0; i < 25; ++i) state[i] = words[i][lane];
    Sha3_512AbsorbBlocks(state, bytes, blocks);
    for (int i = 0; i < 25; ++i) words[i][lane] = state[i];
  }
}

#if ORVANE_AVX512_CODE

using avx512::Chi;
using avx512::Xor3;

// Eight streams: vector a[i] holds word i of the eight states, one per
// 64-bit lane, so a round is the scalar round done with vector operations.
// The steps are written as fold expressions over index packs, so that every
// index and rotation is a constant and the 25 vectors stay in registers
// (loops over arrays leave GCC keeping the state in memory).

using Five = std::make_index_sequence<5>;
using TwentyFive = std::make_index_sequence<25>;

template <unsigned kBits>
ORVANE_AVX512_INLINE __m512i RotateLeft(__m512i v) {
  if constexpr (kBits == 0) {
    return v;
  } else {
    return _mm512_rol_epi64(v, kBits);
  }
}

// The lane `step` places further along the row of lane i.
constexpr std::size_t RowNeighbour(std::size_t i, std::size_t step) {
  return i - i % 5 + (i + step) % 5;
}

// Theta's terms: lane (x, y) takes parity(x - 1) ^ rotl(parity(x + 1), 1),
// kept as `previous` and `next` for one three-way XOR per lane.
template <std::size_t... X>
ORVANE_AVX512_INLINE void Theta8(const __m512i* a, __m512i* previous, __m512i* next,
                                 std::index_sequence<X...>) {
  __m512i c[5];
  ((c[X] = Xor3(Xor3(a[X], a[X + 5], a[X + 10]), a[X + 15], a[X + 20])), ...);
  ((previous[X] = c[(X + 4) % 5]), ...);
  ((next[X] = _mm512_rol_epi64(c[(X + 1) % 5], 1)), ...);
}

// Applies theta's terms, then rho, pi and chi, from `a` into `e`.
template <std::size_t... I>
ORVANE_AVX512_INLINE void RhoPiChi8(const __m512i* a, const __m512i* previous, const __m512i* next,
                                    __m512i* e, std::index_sequence<I...>) {
  __m512i b[25];
  ((b[I] = RotateLeft<kKeccakRhoOffsets[KeccakPiSource(I)]>(
        Xor3(a[KeccakPiSource(I)], previous[KeccakPiSource(I) % 5], next[KeccakPiSource(I) % 5]))),
   ...);
  ((e[I] = Chi(b[I], b[RowNeighbour(I, 1)], b[RowNeighbour(I, 2)])), ...);
}

ORVANE_AVX512_INLINE void Round8(const __m512i* a, __m512i* e, uint64_t round_constant) {
  __m512i previous[5];
  __m512i next[5];
  Theta8(a, previous, next, Five());
  RhoPiChi8(a, previous, next, e, TwentyFive());
  e[0] = _mm512_xor_si512(e[0], _mm512_set1_epi64(round_constant));
}

// XORs one block of every lane into a[0..8]: the block of lane l starts at
// lanes[l], which is also base + offset[l]. Words 0..7 of each lane are one
// load each, transposed 8x8 in three steps of shuffles; word 8 is gathered.
// (Gathering all nine words measured a few percent slower, and gathers are
// much slower on processors with the microcode fix for the gather data
// sampling flaw.)
ORVANE_AVX512_INLINE void AbsorbBlock8(__m512i* a, const uint8_t* const lanes[8], __m512i offset,
                                       const uint8_t* base) {
  // Step 1: t01 holds words 0, 2, 4, 6 of lanes 0 and 1, interleaved; t01h
  // words 1, 3, 5, 7.
  const __m512i l0 = _mm512_loadu_si512(lanes[0]);
  const __m512i l1 = _mm512_loadu_si512(lanes[1]);
  const __m512i l2 = _mm512_loadu_si512(lanes[2]);
  const __m512i l3 = _mm512_loadu_si512(lanes[3]);
  const __m512i l4 = _mm512_loadu_si512(lanes[4]);
  const __m512i l5 = _mm512_loadu_si512(lanes[5]);
  const __m512i l6 = _mm512_loadu_si512(lanes[6]);
  const __m512i l7 = _mm512_loadu_si512(lanes[7]);
  const __m512i t01 = _mm512_unpacklo_epi64(l0, l1);
  const __m512i t01h = _mm512_unpackhi_epi64(l0, l1);
  const __m512i t23 = _mm512_unpacklo_epi64(l2, l3);
  const __m512i t23h = _mm512_unpackhi_epi64(l2, l3);
  const __m512i t45 = _mm512_unpacklo_epi64(l4, l5);
  const __m512i t45h = _mm512_unpackhi_epi64(l4, l5);
  const __m512i t67 = _mm512_unpacklo_epi64(l6, l7);
  const __m512i t67h = _mm512_unpackhi_epi64(l6, l7);
  // Step 2: words 0 and 4 (0x88), or 2 and 6 (0xdd), of lanes 0..3 / 4..7.
  const __m512i u04 = _mm512_shuffle_i64x2(t01, t23, 0x88);
  const __m512i u26 = _mm512_shuffle_i64x2(t01, t23, 0xdd);
  const __m512i u15 = _mm512_shuffle_i64x2(t01h, t23h, 0x88);
  const __m512i u37 = _mm512_shuffle_i64x2(t01h, t23h, 0xdd);
  const __m512i v04 = _mm512_shuffle_i64x2(t45, t67, 0x88);
  const __m512i v26 = _mm512_shuffle_i64x2(t45, t67, 0xdd);
  const __m512i v15 = _mm512_shuffle_i64x2(t45h, t67h, 0x88);
  const __m512i v37 = _mm512_shuffle_i64x2(t45h, t67h, 0xdd);
  // Step 3: one word of all eight lanes.
  a[0] = _mm512_xor_si512(a[0], _mm512_shuffle_i64x2(u04, v04, 0x88));
  a[4] = _mm512_xor_si512(a[4], _mm512_shuffle_i64x2(u04, v04, 0xdd));
  a[2] = _mm512_xor_si512(a[2], _mm512_shuffle_i64x2(u26, v26, 0x88));
  a[6] = _mm512_xor_si512(a[6], _mm512_shuffle_i64x2(u26, v26, 0xdd));
  a[1] = _mm512_xor_si512(a[1], _mm512_shuffle_i64x2(u15, v15, 0x88));
  a[5] = _mm512_xor_si512(a[5], _mm512_shuffle_i64x2(u15, v15, 0xdd));
  a[3] = _mm512_xor_si512(a[3], _mm512_shuffle_i64x2(u37, v37, 0x88));
  a[7] = _mm512_xor_si512(a[7], _mm512_shuffle_i64x2(u37, v37, 0xdd));
  a[8] = _mm512_xor_si512(a[8], _mm512_i64gather_epi64(offset, base + 64, 1));
}

template <std::size_t... I>
ORVANE_AVX512_INLINE void LoadWords(const uint64_t (*words)[8], __m512i* a,
                                    std::index_sequence<I...>) {
  ((a[I] = _mm512_loadu_si512(words[I])), ...);
}

template <std::size_t... I>
ORVANE_AVX512_INLINE void StoreWords(const __m512i* a, __mmask8 lanes, uint64_t (*words)[8],
                                     std::index_sequence<I...>) {
  ((_mm512_mask_storeu_epi64(words[I], lanes, a[I])), ...);
}

ORVANE_AVX512 void AbsorbBlocks8(uint64_t words[25][8], const uint8_t* const data[8],
                                 std::size_t blocks) {
  // Idle lanes read the first busy lane's bytes (so every address is valid)
  // and are never stored back.
  const uint8_t* base = nullptr;
  __mmask8 busy = 0;
  for (int lane = 0; lane < 8; ++lane) {
    if (data[lane] == nullptr) continue;
    if (base == nullptr) base = data[lane];
    busy |= static_cast<__mmask8>(1u << lane);
  }
  if (busy == 0 || blocks == 0) return;
  const uint8_t* lanes[8];
  alignas(64) int64_t offsets[8];
  for (int lane = 0; lane < 8; ++lane) {
    lanes[lane] = data[lane] == nullptr ? base : data[lane];
    offsets[lane] = static_cast<int64_t>(reinterpret_cast<uintptr_t>(lanes[lane]) -
                                         reinterpret_cast<uintptr_t>(base));
  }
  const __m512i offset = _mm512_load_si512(offsets);

  __m512i a[25];
  __m512i e[25];
  LoadWords(words, a, TwentyFive());
  for (std::size_t block = 0; block < blocks; ++block) {
    AbsorbBlock8(a, lanes, offset, base);
    for (auto& lane : lanes) lane += kSha3_512Rate;
    base += kSha3_512Rate;
    for (int round = 0; round < 24; round += 2) {
      Round8(a, e, kKeccakRoundConstants[round]);
      Round8(e, a, kKeccakRoundConstants[round + 1]);
    }
  }
  StoreWords(a, busy, words, TwentyFive());
}

#endif  // ORVANE_AVX512_CODE

}  // namespace

Sha3_512x8::Sha3_512x8() { std::memset(words_, 0, sizeof(words_)); }

void Sha3_512x8::ResetLane(int lane) {
  for (auto& word : words_) word[lane] = 0;
}

void Sha3_512x8::AbsorbBlocks(const uint8_t* const data[8], std::size_t blocks) {
#if ORVANE_AVX512_CODE
  if (CpuHasAvx512()) {
    AbsorbBlocks8(words_, data, blocks);
    return;
  }
#endif
  AbsorbBlocksOneByOne(words_, data, blocks);
}

void Sha3_512x8::FinalLane(int lane, const uint8_t* tail, std::size_t tail_size,
                           uint8_t digest[64]) {
  uint64_t state[25];
  for (int i = 0; i < 25; ++i) state[i] = words_[i][lane];
  FinishSha3_512(state, tail, tail_size, digest, FastestSha3_512Blocks());
  ResetLane(lane);
}

}  // namespace orvane
