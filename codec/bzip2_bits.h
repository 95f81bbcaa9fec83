// Most-significant-bit-first bit access shared by the bzip2 framer and block decoder.
#pragma once
#include <cstdint>

inline uint64_t Bzip2LoadBe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// The `count` bits (1..56) starting at bit `bit` of `data`. REQUIRES: the 8 bytes
// from data[bit / 8] are readable.
inline uint64_t Bzip2BitsAt(const uint8_t* data, uint64_t bit, unsigned count) {
  const uint64_t w = Bzip2LoadBe64(data + bit / 8) << (bit % 8);
  return w >> (64 - count);
}
