// CRC-32 by carry-less-multiply folding (PCLMULQDQ), for x86 and x86-64.
#include "codec/crc32_paths.h"

#ifdef DECODER_HAVE_CRC32_PCLMUL
#include <immintrin.h>

namespace {

// In the reflected bit order that the byte stream uses, bit j of a 64-bit lane
// is the coefficient of x^(63-j), and the 127-bit product of two lanes lands one
// degree short of a 128-bit block (bit m is x^(126-m)). So the folding constant
// for a shift of n bits is x^(n-1) mod P, written reflected into a lane.
constexpr uint64_t FoldConstant(unsigned n) {
  uint64_t r = 1;  // x^0, in normal order (bit d is x^d)
  for (unsigned i = 0; i < n - 1; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32)) r ^= 0x104C11DB7u;
  }
  uint64_t reflected = 0;
  for (unsigned d = 0; d < 32; ++d)
    if (r & (uint64_t{1} << d)) reflected |= uint64_t{1} << (63 - d);
  return reflected;
}

// A block's low lane holds its high-degree half (64 bits further from the end).
constexpr uint64_t kFold4Low = FoldConstant(512 + 64);
constexpr uint64_t kFold4High = FoldConstant(512);
constexpr uint64_t kFold1Low = FoldConstant(128 + 64);
constexpr uint64_t kFold1High = FoldConstant(128);

// Sixteen bytes per lane times four lanes: the main loop's step.
constexpr size_t kStep = 64;

#define DECODER_TARGET_PCLMUL __attribute__((target("pclmul,sse4.1")))

DECODER_TARGET_PCLMUL inline __m128i Fold(__m128i acc, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

DECODER_TARGET_PCLMUL inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

// Folding keeps a 128-bit value whose CRC (from a zero register) equals that of
// everything folded so far; the last block and the tail then go through the
// table path, which spares the Barrett reduction.
DECODER_TARGET_PCLMUL uint32_t Crc32UpdatePclmul(uint32_t crc, const void* data,
                                                 size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (size < 2 * kStep) return Crc32UpdatePortable(crc, p, size);

  const __m128i k4 = _mm_set_epi64x(static_cast<long long>(kFold4High),
                                    static_cast<long long>(kFold4Low));
  const __m128i k1 = _mm_set_epi64x(static_cast<long long>(kFold1High),
                                    static_cast<long long>(kFold1Low));
  __m128i a0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i a1 = Load(p + 16);
  __m128i a2 = Load(p + 32);
  __m128i a3 = Load(p + 48);
  p += kStep;
  size -= kStep;
  for (; size >= kStep; p += kStep, size -= kStep) {
    a0 = Fold(a0, k4, Load(p));
    a1 = Fold(a1, k4, Load(p + 16));
    a2 = Fold(a2, k4, Load(p + 32));
    a3 = Fold(a3, k4, Load(p + 48));
  }
  __m128i acc = Fold(a0, k1, a1);
  acc = Fold(acc, k1, a2);
  acc = Fold(acc, k1, a3);
  for (; size >= 16; p += 16, size -= 16) acc = Fold(acc, k1, Load(p));

  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), acc);
  return Crc32UpdatePortable(Crc32UpdatePortable(0, last, 16), p, size);
}

#endif  // DECODER_HAVE_CRC32_PCLMUL
