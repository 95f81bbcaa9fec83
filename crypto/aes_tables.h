// The AES S-boxes and the decryption round tables, built at compile time from the
// field arithmetic of FIPS-197 (so they are read-only from the start).
#pragma once
#include <cstdint>

struct AesTables {
  uint8_t sbox[256];
  uint8_t invSbox[256];
  // invMix[r][x]: InvMixColumns applied to the column that holds invSbox[x] in row r
  // and zeros elsewhere; a column's byte r sits in bits 8r..8r+7.
  uint32_t invMix[4][256];
};

namespace aes_detail {

// Multiplication in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t GfMul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (int bit = 0; bit < 8; ++bit) {
    if (b & 1) product ^= a;
    const bool carry = a & 0x80;
    a = static_cast<uint8_t>(a << 1);
    if (carry) a ^= 0x1B;
    b >>= 1;
  }
  return product;
}

constexpr uint8_t Rotl8(uint8_t x, int n) {
  return static_cast<uint8_t>((x << n) | (x >> (8 - n)));
}

constexpr AesTables BuildAesTables() {
  AesTables t{};
  // Powers of the generator 3 give every non-zero element, and with them inverses.
  uint8_t power[255] = {};
  uint8_t log[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {
    power[i] = x;
    log[x] = static_cast<uint8_t>(i);
    x = GfMul(x, 3);
  }
  for (int v = 0; v < 256; ++v) {
    const uint8_t inverse = v == 0 ? 0 : power[(255 - log[v]) % 255];
    const uint8_t s = static_cast<uint8_t>(inverse ^ Rotl8(inverse, 1) ^ Rotl8(inverse, 2) ^
                                           Rotl8(inverse, 3) ^ Rotl8(inverse, 4) ^ 0x63);
    t.sbox[v] = s;
    t.invSbox[s] = static_cast<uint8_t>(v);
  }
  for (int v = 0; v < 256; ++v) {
    const uint8_t s = t.invSbox[v];
    const uint32_t column = uint32_t{GfMul(s, 0x0E)} | uint32_t{GfMul(s, 0x09)} << 8 |
                            uint32_t{GfMul(s, 0x0D)} << 16 | uint32_t{GfMul(s, 0x0B)} << 24;
    for (int r = 0; r < 4; ++r)
      t.invMix[r][v] = r == 0 ? column : (column << (8 * r)) | (column >> (32 - 8 * r));
  }
  return t;
}

}  // namespace aes_detail

inline constexpr AesTables kAesTables = aes_detail::BuildAesTables();

// Byte order of the state words: byte 0 of a column is the low byte.
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
