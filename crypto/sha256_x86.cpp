// SHA-256 compression on the processor's SHA instructions. The state lives in two
// registers as the instructions want it, ABEF and CDGH (A in the highest lane);
// each SHA256RNDS2 runs two rounds, and the message schedule is built four words
// at a time with SHA256MSG1/MSG2.
#include "crypto/sha256.h"

#ifdef DECODER_X86
#include <immintrin.h>

#define DECODER_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

namespace {

// Four rounds with message words w (W[t] in the lowest lane) and constants k.
DECODER_SHA_TARGET inline void FourRounds(__m128i& abef, __m128i& cdgh, __m128i w,
                                          const uint32_t* k) {
  const __m128i wk = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(k)));
  // After two rounds the old ABEF is the new CDGH, so the two registers swap roles.
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
  abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
}

// W[t..t+3] from W[t-16..t-13] (w0), W[t-12..t-9] (w1), W[t-8..t-5] (w2) and
// W[t-4..t-1] (w3).
DECODER_SHA_TARGET inline __m128i NextWords(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
  const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4));
  return _mm_sha256msg2_epu32(partial, w3);
}

}  // namespace

DECODER_SHA_TARGET void Sha256BlocksShaNi(uint32_t state[8], const uint8_t* data, size_t count) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  const __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  const __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  const uint32_t* k = kSha256RoundConstants;
  for (; count != 0; --count, data += kSha256BlockSize) {
    const __m128i savedAbef = abef, savedCdgh = cdgh;
    const auto* block = reinterpret_cast<const __m128i*>(data);
    __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(block), byteSwap);
    __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(block + 1), byteSwap);
    __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(block + 2), byteSwap);
    __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(block + 3), byteSwap);
    FourRounds(abef, cdgh, w0, k);
    FourRounds(abef, cdgh, w1, k + 4);
    FourRounds(abef, cdgh, w2, k + 8);
    FourRounds(abef, cdgh, w3, k + 12);
    for (int t = 16; t < 64; t += 16) {
      w0 = NextWords(w0, w1, w2, w3);
      FourRounds(abef, cdgh, w0, k + t);
      w1 = NextWords(w1, w2, w3, w0);
      FourRounds(abef, cdgh, w1, k + t + 4);
      w2 = NextWords(w2, w3, w0, w1);
      FourRounds(abef, cdgh, w2, k + t + 8);
      w3 = NextWords(w3, w0, w1, w2);
      FourRounds(abef, cdgh, w3, k + t + 12);
    }
    abef = _mm_add_epi32(abef, savedAbef);
    cdgh = _mm_add_epi32(cdgh, savedCdgh);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#endif
