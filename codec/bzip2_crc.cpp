// Slicing-by-8 for the most-significant-bit-first CRC of bzip2.
#include "codec/bzip2_crc.h"

#include <array>

#include "codec/filter_words.h"

namespace {

// Advances the CRC by eight bytes per step, XORing one table lookup for each byte, and finishes
// the last 0 to 7 bytes singly. Both loops compute the same function, so a buffer may be cut
// anywhere between calls.
constexpr uint32_t kPolynomial = 0x04C11DB7u;

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// tables[k][b]: the CRC contribution of byte b followed by k zero bytes.
constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t c = b << 24;
    for (int i = 0; i < 8; ++i) c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : c << 1;
    t[0][b] = c;
  }
  for (size_t k = 1; k < 8; ++k)
    for (uint32_t b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] << 8) ^ t[0][t[k - 1][b] >> 24];
  return t;
}

constexpr Tables kTables = MakeTables();

}  // namespace

uint32_t Bzip2CrcUpdate(uint32_t crc, const uint8_t* data, size_t size) {
  const auto& t = kTables;
  for (; size >= 8; size -= 8, data += 8) {
    // The running CRC overlaps only the first four bytes. The earliest byte has seven behind it
    // and so uses t[7]; the last uses t[0].
    const uint32_t a = crc ^ LoadBe32(data);
    const uint32_t b = LoadBe32(data + 4);
    crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
          t[3][b >> 24] ^ t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
  }
  for (; size > 0; --size, ++data) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *data];
  return crc;
}
