// Table-driven AES CBC decryption, for processors without the AES instructions.
#include <cstring>

#include "crypto/aes.h"
#include "crypto/aes_tables.h"

namespace {

inline uint32_t Byte(uint32_t w, int r) { return (w >> (8 * r)) & 0xFF; }

// One middle round: InvShiftRows takes row r of column c from column c - r, then
// InvSubBytes and InvMixColumns come from the tables, then the round key.
inline uint32_t RoundColumn(const uint32_t s[4], int c, const uint8_t* roundKey) {
  const auto& m = kAesTables.invMix;
  return m[0][Byte(s[c], 0)] ^ m[1][Byte(s[(c + 3) & 3], 1)] ^ m[2][Byte(s[(c + 2) & 3], 2)] ^
         m[3][Byte(s[(c + 1) & 3], 3)] ^ LoadLe32(roundKey + 4 * c);
}

inline uint32_t LastRoundColumn(const uint32_t s[4], int c, const uint8_t* roundKey) {
  const uint8_t* inv = kAesTables.invSbox;
  return (uint32_t{inv[Byte(s[c], 0)]} | uint32_t{inv[Byte(s[(c + 3) & 3], 1)]} << 8 |
          uint32_t{inv[Byte(s[(c + 2) & 3], 2)]} << 16 |
          uint32_t{inv[Byte(s[(c + 1) & 3], 3)]} << 24) ^
         LoadLe32(roundKey + 4 * c);
}

}  // namespace

void AesCbcDecryptPortable(AesCbcState* state, uint8_t* data, size_t blocks) {
  const uint32_t rounds = state->rounds;
  for (; blocks != 0; --blocks, data += kAesBlockSize) {
    uint8_t cipher[kAesBlockSize];
    std::memcpy(cipher, data, kAesBlockSize);
    uint32_t s[4], t[4];
    for (int c = 0; c < 4; ++c) s[c] = LoadLe32(data + 4 * c) ^ LoadLe32(state->roundKeys[0] + 4 * c);
    for (uint32_t r = 1; r < rounds; ++r) {
      for (int c = 0; c < 4; ++c) t[c] = RoundColumn(s, c, state->roundKeys[r]);
      std::memcpy(s, t, sizeof s);
    }
    for (int c = 0; c < 4; ++c)
      StoreLe32(data + 4 * c, LastRoundColumn(s, c, state->roundKeys[rounds]) ^
                                  LoadLe32(state->chain + 4 * c));
    std::memcpy(state->chain, cipher, kAesBlockSize);
  }
}
