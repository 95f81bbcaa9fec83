// Loads and stores of the 32-bit words the branch filters rewrite, in either byte
// order, from byte pointers of any alignment; and the bit scan their opcode
// searches use over 64-bit words.
#pragma once
#include <cstddef>
#include <cstdint>

// The index of the lowest set bit of a non-zero m: in two halves where a 64-bit
// count would be a library call (i686).
inline size_t LowestSetBit(uint64_t m) {
  if (sizeof(size_t) >= sizeof m) return static_cast<size_t>(__builtin_ctzll(m));
  const uint32_t low = static_cast<uint32_t>(m);
  return low ? static_cast<size_t>(__builtin_ctz(low)) : 32 + static_cast<size_t>(__builtin_ctz(static_cast<uint32_t>(m >> 32)));
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint32_t LoadBe32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

inline void StoreBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
