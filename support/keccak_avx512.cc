#include "support/keccak_avx512.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) && !defined(ORVANE_NO_VECTOR)
#define ORVANE_AVX512_CODE 1
#include <immintrin.h>
// GCC 12 warns about the deliberately undefined pass-through operand inside
// its own AVX-512 intrinsics when they are used through target attributes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#else
#define ORVANE_AVX512_CODE 0
#endif

namespace orvane {
namespace {

// The scalar way through the eight lanes, for processors without AVX-512.
void AbsorbBlocksOneByOne(uint64_t words[25][8], const uint8_t* const data[8],
                          std::size_t blocks) {
  for (int lane = 0; lane < 8; ++lane) {
    const uint8_t* bytes = data[lane];
    if (bytes == nullptr) continue;
    uint64_t state[25];
    for (int i = 0; i < 25; ++i) state[i] = words[i][lane];
    for (std::size_t block = 0; block < blocks; ++block, bytes += kSha3_512Rate) {
      for (std::size_t i = 0; i < kSha3_512Rate / 8; ++i) state[i] ^= LoadLane(bytes + 8 * i);
      KeccakF1600(state);
    }
    for (int i = 0; i < 25; ++i) words[i][lane] = state[i];
  }
}

#if ORVANE_AVX512_CODE

#define ORVANE_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq")))

// ---------------------------------------------------------------------------
// Single stream. The state sits in five registers, and between rounds
// register y holds row y (lanes x = 0..4 in vector lanes 0..4; lanes 5..7
// are never read into the others). Theta needs the column parities, which
// are the XOR of the five rows, and then only rotates that one vector. Pi
// sends row x to column x, so rho and pi together are one in-register
// permutation per row, which leaves the state in columns; chi then combines
// whole columns with no permutation at all. A 5x5 transpose returns the
// state to rows for the next round.

struct SingleStreamTables {
  alignas(64) int64_t previous[8];     // lane x takes lane x - 1 (mod 5)
  alignas(64) int64_t next[8];         // lane x takes lane x + 1 (mod 5)
  alignas(64) int64_t rho[5][8];       // rotation of lane x of row y
  alignas(64) int64_t pi[5][8];        // lane y of column x is lane x + 3y of row x
  alignas(64) int64_t gather_low[8];   // see TransposeToRows
  alignas(64) int64_t gather_high[8];  // see TransposeToRows
  alignas(64) int64_t pairs_low[8];
  alignas(64) int64_t pairs_high[8];
  alignas(64) int64_t rows[5][8];
  // Iota of round r - 1, folded into theta of round r (see PermuteSingle):
  // what it adds to the theta terms of rows 1..4, and of row 0.
  alignas(64) uint64_t iota_rows[24][8];
  alignas(64) uint64_t iota_row0[24][8];
};

constexpr SingleStreamTables MakeSingleStreamTables() {
  SingleStreamTables t{};
  for (int x = 0; x < 5; ++x) {
    t.previous[x] = (x + 4) % 5;
    t.next[x] = (x + 1) % 5;
    for (int y = 0; y < 5; ++y) {
      t.rho[y][x] = kKeccakRhoOffsets[x + 5 * y];
      t.pi[x][y] = (x + 3 * y) % 5;
    }
  }
  // In permutex2var indices, 0..7 pick from the first table and 8..15 from
  // the second. Lanes that are not listed are masked off or never used.
  const int64_t gather_low[8] = {0, 0, 0, 1, 2, 8, 9, 10};   // lanes 2..7
  const int64_t gather_high[8] = {0, 0, 0, 2, 8, 9, 10, 0};  // lanes 3..6
  const int64_t pairs_low[8] = {3, 4, 11, 12, 0, 0, 0, 0};   // lanes 0..3
  const int64_t pairs_high[8] = {3, 4, 11, 0, 0, 12, 0, 0};  // lanes 0..2, 5
  const int64_t rows[5][8] = {
      {2, 5, 0, 12, 8}, {3, 6, 1, 13, 9}, {4, 7, 11, 14, 10}, {0, 2, 8, 11, 10}, {1, 3, 9, 12, 13},
  };
  for (int i = 0; i < 8; ++i) {
    t.gather_low[i] = gather_low[i];
    t.gather_high[i] = gather_high[i];
    t.pairs_low[i] = pairs_low[i];
    t.pairs_high[i] = pairs_high[i];
    for (int y = 0; y < 5; ++y) t.rows[y][i] = rows[y][i];
  }
  for (int round = 1; round < 24; ++round) {
    const uint64_t constant = kKeccakRoundConstants[round - 1];
    const uint64_t turned = (constant << 1) | (constant >> 63);
    t.iota_rows[round][1] = constant;
    t.iota_rows[round][4] = turned;
    t.iota_row0[round][0] = constant;
    t.iota_row0[round][1] = constant;
    t.iota_row0[round][4] = turned;
  }
  return t;
}
constexpr SingleStreamTables kTables = MakeSingleStreamTables();

ORVANE_AVX512 inline __m512i Load(const int64_t (&table)[8]) {
  return _mm512_load_si512(static_cast<const void*>(table));
}

ORVANE_AVX512 inline __m512i Xor3(__m512i a, __m512i b, __m512i c) {
  return _mm512_ternarylogic_epi64(a, b, c, 0x96);
}

// a ^ (~b & c), the chi step.
ORVANE_AVX512 inline __m512i Chi(__m512i a, __m512i b, __m512i c) {
  return _mm512_ternarylogic_epi64(a, b, c, 0xd2);
}

// Moves the state from columns (register x holds lane (x, y) in vector lane
// y) back to rows (register y holds lane (x, y) in vector lane x). Lane 4 of
// each row is the one element that cannot come from the two mixed registers
// of a plain two-table permutation, so the mixed registers also keep a few
// elements of a third column in place: a masked permutation copies the lanes
// it does not write from its index register, which is blended from that
// column and the index constants.
//   low  = c2[0] c2[1] c0[0] c0[1] c0[2] c1[0] c1[1] c1[2]   (rows 0..2)
//   high = c4[0] c4[1] c4[2] c2[2] c3[0] c3[1] c3[2]  -
//   pairs_low  = c0[3] c0[4] c1[3] c1[4]  -     -             (rows 3..4)
//   pairs_high = c2[3] c2[4] c4[3] c3[3] c3[4] c4[4]
ORVANE_AVX512 inline void TransposeToRows(__m512i c0, __m512i c1, __m512i c2, __m512i c3,
                                          __m512i c4, __m512i rows[5]) {
  const __m512i low = _mm512_mask2_permutex2var_epi64(
      c0, _mm512_mask_blend_epi64(0xfc, c2, Load(kTables.gather_low)), 0xfc, c1);
  const __m512i high = _mm512_mask2_permutex2var_epi64(
      c2, _mm512_mask_blend_epi64(0x78, c4, Load(kTables.gather_high)), 0x78, c3);
  const __m512i pairs_low = _mm512_permutex2var_epi64(c0, Load(kTables.pairs_low), c1);
  const __m512i pairs_high = _mm512_mask2_permutex2var_epi64(
      c2, _mm512_mask_blend_epi64(0x27, c3, Load(kTables.pairs_high)), 0x27, c4);
  rows[0] = _mm512_permutex2var_epi64(low, Load(kTables.rows[0]), high);
  rows[1] = _mm512_permutex2var_epi64(low, Load(kTables.rows[1]), high);
  rows[2] = _mm512_permutex2var_epi64(low, Load(kTables.rows[2]), high);
  rows[3] = _mm512_permutex2var_epi64(pairs_low, Load(kTables.rows[3]), pairs_high);
  rows[4] = _mm512_permutex2var_epi64(pairs_low, Load(kTables.rows[4]), pairs_high);
}

// Theta (given its two terms), rho and pi for row x: the column x it becomes.
ORVANE_AVX512 inline __m512i RowToColumn(__m512i row, __m512i previous, __m512i next, int x) {
  const __m512i turned = _mm512_rolv_epi64(Xor3(row, previous, next), Load(kTables.rho[x]));
  return _mm512_permutexvar_epi64(Load(kTables.pi[x]), turned);
}

ORVANE_AVX512 void PermuteSingle(uint64_t state[25]) {
  constexpr __mmask8 kFive = 0x1f;
  __m512i rows[5];
  for (int y = 0; y < 5; ++y) rows[y] = _mm512_maskz_loadu_epi64(kFive, state + 5 * y);
  // Iota is applied late, to save a step on the way from chi to the
  // transpose: the rows entering round r lack the round constant of round
  // r - 1 in lane (0, 0). Theta is linear, so the constant's share of the
  // theta terms (lanes 1 and 4, through the parity of column 0), and row 0's
  // own correction, are added to theta's terms from a table.
  for (int round = 0; round < 24; ++round) {
    const __m512i parity = Xor3(Xor3(rows[0], rows[1], rows[2]), rows[3], rows[4]);
    const __m512i previous = _mm512_permutexvar_epi64(Load(kTables.previous), parity);
    const __m512i next =
        _mm512_rol_epi64(_mm512_permutexvar_epi64(Load(kTables.next), parity), 1);
    const __m512i previous_rows =
        _mm512_xor_si512(previous, _mm512_load_si512(kTables.iota_rows[round]));
    const __m512i previous_row0 =
        _mm512_xor_si512(previous, _mm512_load_si512(kTables.iota_row0[round]));
    const __m512i c0 = RowToColumn(rows[0], previous_row0, next, 0);
    const __m512i c1 = RowToColumn(rows[1], previous_rows, next, 1);
    const __m512i c2 = RowToColumn(rows[2], previous_rows, next, 2);
    const __m512i c3 = RowToColumn(rows[3], previous_rows, next, 3);
    const __m512i c4 = RowToColumn(rows[4], previous_rows, next, 4);
    TransposeToRows(Chi(c0, c1, c2), Chi(c1, c2, c3), Chi(c2, c3, c4), Chi(c3, c4, c0),
                    Chi(c4, c0, c1), rows);
  }
  rows[0] = _mm512_xor_si512(rows[0], _mm512_maskz_set1_epi64(1, kKeccakRoundConstants[23]));
  for (int y = 0; y < 5; ++y) _mm512_mask_storeu_epi64(state + 5 * y, kFive, rows[y]);
}

// ---------------------------------------------------------------------------
// Eight streams: vector a[i] holds word i of the eight states, one per
// 64-bit lane, so a round is the scalar round done with vector operations.
// The steps are written as fold expressions over index packs, so that every
// index and rotation is a constant and the 25 vectors stay in registers
// (loops over arrays leave GCC keeping the state in memory).

#define ORVANE_AVX512_INLINE ORVANE_AVX512 __attribute__((always_inline)) inline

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

// Pi moves lane (x', y') to (y', 2x' + 3y'): lane i = (x, y) of the result
// comes from lane (x + 3y, x).
constexpr std::size_t PiSource(std::size_t i) { return (i % 5 + 3 * (i / 5)) % 5 + 5 * (i % 5); }
// The lane `step` places further along the row of lane i.
constexpr std::size_t RowNeighbour(std::size_t i, std::size_t step) {
  return i - i % 5 + (i + step) % 5;
}

// Theta's column terms: d[x] = parity(x - 1) ^ rotl(parity(x + 1), 1).
template <std::size_t... X>
ORVANE_AVX512_INLINE void Theta8(const __m512i* a, __m512i* d, std::index_sequence<X...>) {
  __m512i c[5];
  ((c[X] = Xor3(Xor3(a[X], a[X + 5], a[X + 10]), a[X + 15], a[X + 20])), ...);
  ((d[X] = _mm512_xor_si512(c[(X + 4) % 5], _mm512_rol_epi64(c[(X + 1) % 5], 1))), ...);
}

// Applies theta's terms `d`, then rho, pi and chi, from `a` into `e`.
template <std::size_t... I>
ORVANE_AVX512_INLINE void RhoPiChi8(const __m512i* a, const __m512i* d, __m512i* e,
                                    std::index_sequence<I...>) {
  __m512i b[25];
  ((b[I] = RotateLeft<kKeccakRhoOffsets[PiSource(I)]>(
        _mm512_xor_si512(a[PiSource(I)], d[PiSource(I) % 5]))),
   ...);
  ((e[I] = Chi(b[I], b[RowNeighbour(I, 1)], b[RowNeighbour(I, 2)])), ...);
}

ORVANE_AVX512_INLINE void Round8(const __m512i* a, __m512i* e, uint64_t round_constant) {
  __m512i d[5];
  Theta8(a, d, Five());
  RhoPiChi8(a, d, e, TwentyFive());
  e[0] = _mm512_xor_si512(e[0], _mm512_set1_epi64(round_constant));
}

// XORs the nine words of one block of every lane into a[0..8], word w of
// lane l read from base + offset[l] + 8w.
template <std::size_t... W>
ORVANE_AVX512_INLINE void GatherBlock(__m512i* a, __m512i offset, const uint8_t* base,
                                      std::index_sequence<W...>) {
  ((a[W] = _mm512_xor_si512(a[W], _mm512_i64gather_epi64(offset, base + 8 * W, 1))), ...);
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
  // Each lane's block is gathered word by word, at an offset from one base
  // pointer. Idle lanes read the base lane's bytes (so every address is
  // valid) and are never stored back.
  const uint8_t* base = nullptr;
  __mmask8 active = 0;
  for (int lane = 0; lane < 8; ++lane) {
    if (data[lane] == nullptr) continue;
    if (base == nullptr) base = data[lane];
    active |= static_cast<__mmask8>(1u << lane);
  }
  if (active == 0 || blocks == 0) return;
  alignas(64) int64_t offsets[8];
  for (int lane = 0; lane < 8; ++lane) {
    offsets[lane] = data[lane] == nullptr ? 0
                                          : static_cast<int64_t>(
                                                reinterpret_cast<uintptr_t>(data[lane]) -
                                                reinterpret_cast<uintptr_t>(base));
  }
  const __m512i offset = _mm512_load_si512(offsets);

  __m512i a[25];
  __m512i e[25];
  LoadWords(words, a, TwentyFive());
  for (std::size_t block = 0; block < blocks; ++block, base += kSha3_512Rate) {
    GatherBlock(a, offset, base, std::make_index_sequence<9>());
    for (int round = 0; round < 24; round += 2) {
      Round8(a, e, kKeccakRoundConstants[round]);
      Round8(e, a, kKeccakRoundConstants[round + 1]);
    }
  }
  StoreWords(a, active, words, TwentyFive());
}

#endif  // ORVANE_AVX512_CODE

}  // namespace

bool CpuHasAvx512() {
#if ORVANE_AVX512_CODE
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
  }();
  return has;
#else
  return false;
#endif
}

void KeccakF1600Avx512(uint64_t state[25]) {
#if ORVANE_AVX512_CODE
  if (CpuHasAvx512()) {
    PermuteSingle(state);
    return;
  }
#endif
  KeccakF1600(state);
}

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
  FinishSha3_512(state, tail, tail_size, digest, KeccakF1600Avx512);
  ResetLane(lane);
}

}  // namespace orvane
