// AES CBC decryption on the processor's AES instructions. CBC decryption has no
// serial dependency, so kLanes blocks go through the rounds side by side and hide
// the instructions' latency.
#include "crypto/aes.h"

#ifdef DECODER_X86
#include <immintrin.h>

namespace {

constexpr size_t kLanes = 8;

}  // namespace

__attribute__((target("aes"))) void AesCbcDecryptAesNi(AesCbcState* state, uint8_t* data,
                                                        size_t blocks) {
  const auto* keys = reinterpret_cast<const __m128i*>(state->roundKeys);
  const uint32_t rounds = state->rounds;
  __m128i chain = _mm_load_si128(reinterpret_cast<const __m128i*>(state->chain));
  auto* p = reinterpret_cast<__m128i*>(data);
  for (; blocks >= kLanes; blocks -= kLanes, p += kLanes) {
    __m128i b[kLanes];
    const __m128i first = _mm_load_si128(keys);
    for (size_t i = 0; i < kLanes; ++i) b[i] = _mm_xor_si128(_mm_loadu_si128(p + i), first);
    for (uint32_t r = 1; r < rounds; ++r) {
      const __m128i k = _mm_load_si128(keys + r);
      for (size_t i = 0; i < kLanes; ++i) b[i] = _mm_aesdec_si128(b[i], k);
    }
    // The last round ends by XORing its key, so the chaining XOR folds into that key.
    // The ciphertext is still in place: every load below precedes every store.
    const __m128i last = _mm_load_si128(keys + rounds);
    b[0] = _mm_aesdeclast_si128(b[0], _mm_xor_si128(last, chain));
    for (size_t i = 1; i < kLanes; ++i)
      b[i] = _mm_aesdeclast_si128(b[i], _mm_xor_si128(last, _mm_loadu_si128(p + i - 1)));
    chain = _mm_loadu_si128(p + kLanes - 1);
    for (size_t i = 0; i < kLanes; ++i) _mm_storeu_si128(p + i, b[i]);
  }
  for (; blocks != 0; --blocks, ++p) {
    const __m128i cipher = _mm_loadu_si128(p);
    __m128i b = _mm_xor_si128(cipher, _mm_load_si128(keys));
    for (uint32_t r = 1; r < rounds; ++r) b = _mm_aesdec_si128(b, _mm_load_si128(keys + r));
    b = _mm_aesdeclast_si128(b, _mm_xor_si128(_mm_load_si128(keys + rounds), chain));
    _mm_storeu_si128(p, b);
    chain = cipher;
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(state->chain), chain);
}

#endif
