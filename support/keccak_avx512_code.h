// Shared by the AVX-512 Keccak engines (keccak_avx512.cc, keccak_x8.cc) and
// by nothing else: whether this build has the vector code, the attribute
// that compiles a function for AVX-512, and the three-input logic steps both
// engines use. Including it pulls in the intrinsics headers.
#pragma once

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

#if ORVANE_AVX512_CODE

// The vector code is compiled for AVX-512 function by function, so the rest
// of the program needs no special flags.
#define ORVANE_AVX512 __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq")))
#define ORVANE_AVX512_INLINE ORVANE_AVX512 __attribute__((always_inline)) inline

namespace orvane::avx512 {

ORVANE_AVX512 inline __m512i Xor3(__m512i a, __m512i b, __m512i c) {
  return _mm512_ternarylogic_epi64(a, b, c, 0x96);
}

// a ^ (~b & c), the chi step.
ORVANE_AVX512 inline __m512i Chi(__m512i a, __m512i b, __m512i c) {
  return _mm512_ternarylogic_epi64(a, b, c, 0xd2);
}

}  // namespace orvane::avx512

#endif  // ORVANE_AVX512_CODE
