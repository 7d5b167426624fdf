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

#define ORVANE_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq")))

// ---------------------------------------------------------------------------
// Single stream. The state sits in five registers. Between rounds register
// y holds row y: lane (x, y) in vector lane x (vector lanes 5..7 are never
// read into the others). Theta needs the column parities, the XOR of the
// five rows, and then only turns that one vector. Pi sends row x to column
// x, so rho and pi together are an in-register permutation of each row,
// which leaves the state in columns, where chi combines whole registers
// with no permutation. A transpose (five permutations and four blends)
// returns the state to rows. A round costs twelve permutations in all,
// which run on a single port, and each step waits for the one before, so
// the permutation is only about 1.4 times as fast as the scalar one (about
// 1.55 times when hashing, with the state kept in registers between
// blocks); the eight-stream engine below does much better.
//
// The permutations are described by what each vector lane holds (lane (x, y)
// as x + 5y, -1 when unused), and their index vectors are derived from that.

struct LaneMap {
  int at[8];
};

constexpr int Lane(int x, int y) { return x + 5 * y; }

// The lane of `a` (0..7) or of `b` (8..15) that holds `lane`.
constexpr int64_t Pick(const LaneMap& a, const LaneMap& b, int lane) {
  for (int i = 0; i < 8; ++i) {
    if (a.at[i] == lane) return i;
  }
  for (int i = 0; i < 8; ++i) {
    if (b.at[i] == lane) return 8 + i;
  }
  throw "lane not found";  // fails the constant evaluation
}

// Chi works on column registers k = 0..4: column k, with rows 0..4 in
// lanes 0, 1, 3, 2, 4, and (k + 1, 0..2) in lanes 5..7. Chi is lane by lane,
// so the spare lanes come out right too. The order of the rows and the
// copies are what lets the transpose below work in one step of permutations.
constexpr LaneMap ColumnMap(int k) {
  const int k1 = (k + 1) % 5;
  return {{Lane(k, 0), Lane(k, 1), Lane(k, 3), Lane(k, 2), Lane(k, 4), Lane(k1, 0), Lane(k1, 1),
           Lane(k1, 2)}};
}

// The transpose back to rows takes five permutations of two column
// registers each, which also keep one lane of a third column register in
// place (a masked permutation leaves the lanes it does not write as they
// are in its index vector, which is blended from that column). Each result
// holds every lane in its row position (lane (x, y) in vector lane x), so
// rows are then blends of two of them: row 1 is `middle[0]` itself; rows 0
// and 4 share `middle[1]` and `middle[2]`; rows 2 and 3 share `middle[3]`
// and `middle[4]`.
struct MiddleRegister {
  LaneMap lanes;
  int first;  // the column registers permuted
  int second;
  int kept;  // the column register whose lane stays in place
};
constexpr MiddleRegister kMiddle[5] = {
    {{{Lane(0, 1), Lane(1, 1), Lane(2, 1), Lane(3, 1), Lane(4, 1), -1, -1, -1}}, 2, 4, 1},
    {{{Lane(0, 4), Lane(1, 0), Lane(2, 4), Lane(3, 0), Lane(4, 4), -1, -1, -1}}, 0, 2, 4},
    {{{Lane(0, 0), Lane(1, 4), Lane(2, 0), Lane(3, 4), Lane(4, 0), -1, -1, -1}}, 1, 3, 0},
    {{{Lane(0, 3), Lane(1, 2), Lane(2, 3), Lane(3, 3), Lane(4, 2), -1, -1, -1}}, 0, 3, 2},
    {{{Lane(0, 2), Lane(1, 3), Lane(2, 2), Lane(3, 2), Lane(4, 3), -1, -1, -1}}, 1, 4, 3},
};
// Row y is blended from middle registers kRowSources[y][0] and [1].
constexpr int kRowSources[5][2] = {{1, 2}, {0, 0}, {4, 3}, {3, 4}, {2, 1}};

struct SingleStreamTables {
  alignas(64) int64_t previous[8];  // lane x takes lane x - 1 (mod 5)
  alignas(64) int64_t next[8];      // lane x takes lane x + 1 (mod 5)
  alignas(64) int64_t rho[5][8];    // rotation of lane x of row y
  alignas(64) int64_t pi[5][8];     // column k from rows k and k + 1
  alignas(64) int64_t middle[5][8];
  __mmask8 middle_permuted[5];  // the lanes not kept in place
  __mmask8 row_blend[5];        // the lanes of row y from its second source
};

constexpr SingleStreamTables MakeSingleStreamTables() {
  SingleStreamTables t{};
  for (int x = 0; x < 5; ++x) {
    t.previous[x] = (x + 4) % 5;
    t.next[x] = (x + 1) % 5;
    for (int y = 0; y < 5; ++y) t.rho[y][x] = kKeccakRhoOffsets[Lane(x, y)];
  }
  // Pi moves lane (x, y) to (y, 2x + 3y), so column k after pi is row k
  // before it; the spare lanes of column k come from row k + 1.
  for (int k = 0; k < 5; ++k) {
    const int k1 = (k + 1) % 5;
    LaneMap row_k = {{-1, -1, -1, -1, -1, -1, -1, -1}};
    LaneMap row_k1 = row_k;
    for (int x = 0; x < 5; ++x) {
      // Lane (x, k) of the old state becomes (k, 2x + 3k).
      row_k.at[x] = Lane(k, (2 * x + 3 * k) % 5);
      row_k1.at[x] = Lane(k1, (2 * x + 3 * k1) % 5);
    }
    const LaneMap column = ColumnMap(k);
    for (int i = 0; i < 8; ++i) t.pi[k][i] = Pick(row_k, row_k1, column.at[i]);
  }
  for (int m = 0; m < 5; ++m) {
    const MiddleRegister& middle = kMiddle[m];
    for (int i = 0; i < 8; ++i) {
      const int lane = middle.lanes.at[i];
      if (lane < 0) continue;
      if (ColumnMap(middle.kept).at[i] == lane) continue;
      t.middle_permuted[m] |= static_cast<__mmask8>(1 << i);
      t.middle[m][i] = Pick(ColumnMap(middle.first), ColumnMap(middle.second), lane);
    }
  }
  for (int y = 0; y < 5; ++y) {
    const LaneMap& first = kMiddle[kRowSources[y][0]].lanes;
    const LaneMap& second = kMiddle[kRowSources[y][1]].lanes;
    for (int x = 0; x < 5; ++x) {
      if (first.at[x] == Lane(x, y)) continue;
      if (second.at[x] != Lane(x, y)) throw "row lane not found";
      t.row_blend[y] |= static_cast<__mmask8>(1 << x);
    }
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

// Theta (given its terms) and rho for row y.
ORVANE_AVX512 inline __m512i TurnRow(__m512i row, __m512i previous, __m512i next, int y) {
  return _mm512_rolv_epi64(Xor3(row, previous, next), Load(kTables.rho[y]));
}

// Pi: chi register k (ColumnMap) from rows k and k + 1.
ORVANE_AVX512 inline __m512i RowsToColumn(__m512i row_k, __m512i row_k1, int k) {
  return _mm512_permutex2var_epi64(row_k, Load(kTables.pi[k]), row_k1);
}

// Middle register m of the transpose (see kMiddle).
template <int m>
ORVANE_AVX512 inline __m512i Middle(__m512i first, __m512i second, __m512i kept) {
  constexpr __mmask8 permuted = kTables.middle_permuted[m];
  return _mm512_mask2_permutex2var_epi64(
      first, _mm512_mask_blend_epi64(permuted, kept, Load(kTables.middle[m])), permuted, second);
}

// Moves the state from the chi registers (ColumnMap) back to rows, and
// gives the column parities of the result for the next theta. Rows that
// share two middle registers take complementary lanes of them, so the
// parity is the XOR of the middle registers and need not wait for the rows.
ORVANE_AVX512 inline void TransposeToRows(__m512i column0, __m512i column1, __m512i column2,
                                          __m512i column3, __m512i column4, __m512i rows[5],
                                          __m512i* parity) {
  static_assert(kMiddle[0].first == 2 && kMiddle[0].second == 4 && kMiddle[0].kept == 1);
  static_assert(kMiddle[1].first == 0 && kMiddle[1].second == 2 && kMiddle[1].kept == 4);
  static_assert(kMiddle[2].first == 1 && kMiddle[2].second == 3 && kMiddle[2].kept == 0);
  static_assert(kMiddle[3].first == 0 && kMiddle[3].second == 3 && kMiddle[3].kept == 2);
  static_assert(kMiddle[4].first == 1 && kMiddle[4].second == 4 && kMiddle[4].kept == 3);
  const __m512i middle[5] = {
      Middle<0>(column2, column4, column1), Middle<1>(column0, column2, column4),
      Middle<2>(column1, column3, column0), Middle<3>(column0, column3, column2),
      Middle<4>(column1, column4, column3),
  };
  *parity = Xor3(Xor3(middle[0], middle[1], middle[2]), middle[3], middle[4]);
  rows[0] = _mm512_mask_blend_epi64(kTables.row_blend[0], middle[1], middle[2]);
  rows[1] = middle[0];
  rows[2] = _mm512_mask_blend_epi64(kTables.row_blend[2], middle[4], middle[3]);
  rows[3] = _mm512_mask_blend_epi64(kTables.row_blend[3], middle[3], middle[4]);
  rows[4] = _mm512_mask_blend_epi64(kTables.row_blend[4], middle[2], middle[1]);
  static_assert(kRowSources[0][0] == 1 && kRowSources[0][1] == 2 && kRowSources[1][0] == 0);
  static_assert(kRowSources[2][0] == 4 && kRowSources[2][1] == 3);
  static_assert(kRowSources[3][0] == 3 && kRowSources[3][1] == 4);
  static_assert(kRowSources[4][0] == 2 && kRowSources[4][1] == 1);
}

// The 24 rounds on the rows.
ORVANE_AVX512 __attribute__((always_inline)) inline void PermuteRows(__m512i rows[5]) {
  __m512i parity = Xor3(Xor3(rows[0], rows[1], rows[2]), rows[3], rows[4]);
  for (int round = 0; round < 24; ++round) {
    const __m512i previous = _mm512_permutexvar_epi64(Load(kTables.previous), parity);
    // Turning before permuting lets the two permutations start a cycle apart
    // instead of waiting for each other and then for the turn.
    const __m512i next = _mm512_permutexvar_epi64(Load(kTables.next), _mm512_rol_epi64(parity, 1));
    const __m512i turned0 = TurnRow(rows[0], previous, next, 0);
    const __m512i turned1 = TurnRow(rows[1], previous, next, 1);
    const __m512i turned2 = TurnRow(rows[2], previous, next, 2);
    const __m512i turned3 = TurnRow(rows[3], previous, next, 3);
    const __m512i turned4 = TurnRow(rows[4], previous, next, 4);
    const __m512i column0 = RowsToColumn(turned0, turned1, 0);
    const __m512i column1 = RowsToColumn(turned1, turned2, 1);
    const __m512i column2 = RowsToColumn(turned2, turned3, 2);
    const __m512i column3 = RowsToColumn(turned3, turned4, 3);
    const __m512i column4 = RowsToColumn(turned4, turned0, 4);
    // Chi, and iota on lane (0, 0), which is vector lane 0 of column 0.
    __m512i chi0 = Chi(column0, column1, column2);
    chi0 = _mm512_mask_xor_epi64(chi0, 1, chi0, _mm512_set1_epi64(kKeccakRoundConstants[round]));
    TransposeToRows(chi0, Chi(column1, column2, column3), Chi(column2, column3, column4),
                    Chi(column3, column4, column0), Chi(column4, column0, column1), rows, &parity);
  }
}

constexpr __mmask8 kRowLanes = 0x1f;

ORVANE_AVX512 void PermuteSingle(uint64_t state[25]) {
  __m512i rows[5];
  for (int y = 0; y < 5; ++y) rows[y] = _mm512_maskz_loadu_epi64(kRowLanes, state + 5 * y);
  PermuteRows(rows);
  for (int y = 0; y < 5; ++y) _mm512_mask_storeu_epi64(state + 5 * y, kRowLanes, rows[y]);
}

// A block of 72 bytes covers row 0 and the first four lanes of row 1.
ORVANE_AVX512 void AbsorbSingle(uint64_t state[25], const uint8_t* data, std::size_t blocks) {
  __m512i rows[5];
  for (int y = 0; y < 5; ++y) rows[y] = _mm512_maskz_loadu_epi64(kRowLanes, state + 5 * y);
  for (std::size_t block = 0; block < blocks; ++block, data += kSha3_512Rate) {
    rows[0] = _mm512_xor_si512(rows[0], _mm512_maskz_loadu_epi64(kRowLanes, data));
    rows[1] = _mm512_xor_si512(rows[1], _mm512_maskz_loadu_epi64(0x0f, data + 40));
    PermuteRows(rows);
  }
  for (int y = 0; y < 5; ++y) _mm512_mask_storeu_epi64(state + 5 * y, kRowLanes, rows[y]);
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
  ((b[I] = RotateLeft<kKeccakRhoOffsets[PiSource(I)]>(
        Xor3(a[PiSource(I)], previous[PiSource(I) % 5], next[PiSource(I) % 5]))),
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

void Sha3_512AbsorbBlocksAvx512(uint64_t state[25], const uint8_t* data, std::size_t blocks) {
#if ORVANE_AVX512_CODE
  if (CpuHasAvx512()) {
    AbsorbSingle(state, data, blocks);
    return;
  }
#endif
  Sha3_512AbsorbBlocks(state, data, blocks);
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
  FinishSha3_512(state, tail, tail_size, digest, Sha3_512AbsorbBlocksAvx512);
  ResetLane(lane);
}

}  // namespace orvane
