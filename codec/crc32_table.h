// The slicing-by-8 tables of CRC-32, built by constexpr from the polynomial.
#pragma once
#include <cstdint>

constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;  // reflected IEEE 802.3

struct Crc32Table {
  // t[0] is the classic byte table; t[k][b] is the register change of byte b
  // followed by k zero bytes, so eight bytes fold with eight independent lookups.
  uint32_t t[8][256];
};

constexpr Crc32Table MakeCrc32Table() {
  Crc32Table table{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t r = b;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ (kCrc32Polynomial & (0u - (r & 1)));
    table.t[0][b] = r;
  }
  for (int k = 1; k < 8; ++k) {
    for (uint32_t b = 0; b < 256; ++b) {
      const uint32_t prev = table.t[k - 1][b];
      table.t[k][b] = (prev >> 8) ^ table.t[0][prev & 0xFF];
    }
  }
  return table;
}

extern const Crc32Table kCrc32Table;
