#include "support/keccak_avx512.h"

#include <cstring>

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

// Rho and pi for row x: the column x it becomes.
ORVANE_AVX512 inline __m512i RowToColumn(__m512i row, __m512i d, int x) {
  const __m512i turned = _mm512_rolv_epi64(_mm512_xor_si512(row, d), Load(kTables.rho[x]));
  return _mm512_permutexvar_epi64(Load(kTables.pi[x]), turned);
}

ORVANE_AVX512 void PermuteSingle(uint64_t state[25]) {
  constexpr __mmask8 kFive = 0x1f;
  __m512i rows[5];
  for (int y = 0; y < 5; ++y) rows[y] = _mm512_maskz_loadu_epi64(kFive, state + 5 * y);
  for (int round = 0; round < 24; ++round) {
    const __m512i parity = Xor3(Xor3(rows[0], rows[1], rows[2]), rows[3], rows[4]);
    const __m512i d =
        _mm512_xor_si512(_mm512_permutexvar_epi64(Load(kTables.previous), parity),
                         _mm512_rol_epi64(_mm512_permutexvar_epi64(Load(kTables.next), parity), 1));
    const __m512i c0 = RowToColumn(rows[0], d, 0);
    const __m512i c1 = RowToColumn(rows[1], d, 1);
    const __m512i c2 = RowToColumn(rows[2], d, 2);
    const __m512i c3 = RowToColumn(rows[3], d, 3);
    const __m512i c4 = RowToColumn(rows[4], d, 4);
    // Chi, then iota on lane (0, 0).
    __m512i e0 = Chi(c0, c1, c2);
    e0 = _mm512_mask_xor_epi64(e0, 1, e0, _mm512_set1_epi64(kKeccakRoundConstants[round]));
    TransposeToRows(e0, Chi(c1, c2, c3), Chi(c2, c3, c4), Chi(c3, c4, c0), Chi(c4, c0, c1), rows);
  }
  for (int y = 0; y < 5; ++y) _mm512_mask_storeu_epi64(state + 5 * y, kFive, rows[y]);
}

// ---------------------------------------------------------------------------
// Eight streams: vector s[i] holds word i of the eight states, one per
// 64-bit lane, so a round is the scalar round with vector operations.

// One round from `a` into `e`. Theta is applied to `a` in place.
ORVANE_AVX512 inline void Round8(__m512i a[25], __m512i e[25], uint64_t round_constant) {
  __m512i c[5];
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) c[x] = Xor3(Xor3(a[x], a[x + 5], a[x + 10]), a[x + 15], a[x + 20]);
#pragma GCC unroll 5
  for (int x = 0; x < 5; ++x) {
    const __m512i previous = c[(x + 4) % 5];
    const __m512i next = _mm512_rol_epi64(c[(x + 1) % 5], 1);
#pragma GCC unroll 5
    for (int y = 0; y < 5; ++y) a[x + 5 * y] = Xor3(a[x + 5 * y], previous, next);
  }
  // Output row y is made of the lanes that pi moves into it: lane (x, y)
  // comes from lane (x + 3y, x).
#pragma GCC unroll 5
  for (int y = 0; y < 5; ++y) {
    __m512i b[5];
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) {
      const int from = (x + 3 * y) % 5 + 5 * x;
      b[x] = _mm512_rolv_epi64(a[from], _mm512_set1_epi64(kKeccakRhoOffsets[from]));
    }
#pragma GCC unroll 5
    for (int x = 0; x < 5; ++x) e[x + 5 * y] = Chi(b[x], b[(x + 1) % 5], b[(x + 2) % 5]);
  }
  e[0] = _mm512_xor_si512(e[0], _mm512_set1_epi64(round_constant));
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

  __m512i s[25];
  __m512i t[25];
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) s[i] = _mm512_loadu_si512(words[i]);
  for (std::size_t block = 0; block < blocks; ++block, base += kSha3_512Rate) {
#pragma GCC unroll 9
    for (int w = 0; w < 9; ++w) {
      s[w] = _mm512_xor_si512(s[w], _mm512_i64gather_epi64(offset, base + 8 * w, 1));
    }
    for (int round = 0; round < 24; round += 2) {
      Round8(s, t, kKeccakRoundConstants[round]);
      Round8(t, s, kKeccakRoundConstants[round + 1]);
    }
  }
#pragma GCC unroll 25
  for (int i = 0; i < 25; ++i) _mm512_mask_storeu_epi64(words[i], active, s[i]);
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
