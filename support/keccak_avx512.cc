#include "support/keccak_avx512.h"

#include "support/keccak_avx512_code.h"

namespace orvane {
namespace {

#if ORVANE_AVX512_CODE

using avx512::Chi;
using avx512::Xor3;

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

Sha3_512BlockFunction FastestSha3_512Blocks() {
#if ORVANE_AVX512_CODE
  static const Sha3_512BlockFunction fastest = CpuHasAvx512() ? AbsorbSingle : Sha3_512AbsorbBlocks;
  return fastest;
#else
  return Sha3_512AbsorbBlocks;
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

}  // namespace orvane
