// Table-driven AES CBC decryption, for processors without the AES instructions.
#include "crypto/aes.h"
#include "crypto/aes_tables.h"

namespace {

inline uint32_t Byte(uint32_t w, int r) { return (w >> (8 * r)) & 0xFF; }

// One output column of a middle round. InvShiftRows takes row r of output column
// c from input column c - r, so the caller passes columns c, c - 1, c - 2, c - 3;
// the tables do InvSubBytes and InvMixColumns, then comes the round key.
inline uint32_t RoundColumn(uint32_t row0, uint32_t row1, uint32_t row2, uint32_t row3,
                            uint32_t key) {
  const auto& m = kAesTables.invMix;
  return m[0][Byte(row0, 0)] ^ m[1][Byte(row1, 1)] ^ m[2][Byte(row2, 2)] ^ m[3][Byte(row3, 3)] ^
         key;
}

// The same for the last round, which has no InvMixColumns.
inline uint32_t LastRoundColumn(uint32_t row0, uint32_t row1, uint32_t row2, uint32_t row3,
                                uint32_t key) {
  const uint8_t* inv = kAesTables.invSbox;
  return (uint32_t{inv[Byte(row0, 0)]} | uint32_t{inv[Byte(row1, 1)]} << 8 |
          uint32_t{inv[Byte(row2, 2)]} << 16 | uint32_t{inv[Byte(row3, 3)]} << 24) ^
         key;
}

}  // namespace

void AesCbcDecryptPortable(AesCbcState* state, uint8_t* data, size_t blocks) {
  const uint32_t rounds = state->rounds;
  uint32_t keys[4 * (kAesMaxRounds + 1)];
  for (uint32_t i = 0; i < 4 * (rounds + 1); ++i)
    keys[i] = LoadLe32(state->roundKeys[i / 4] + 4 * (i % 4));
  uint32_t chain[4];
  for (int c = 0; c < 4; ++c) chain[c] = LoadLe32(state->chain + 4 * c);
  for (; blocks != 0; --blocks, data += kAesBlockSize) {
    const uint32_t in0 = LoadLe32(data), in1 = LoadLe32(data + 4);
    const uint32_t in2 = LoadLe32(data + 8), in3 = LoadLe32(data + 12);
    uint32_t s0 = in0 ^ keys[0], s1 = in1 ^ keys[1], s2 = in2 ^ keys[2], s3 = in3 ^ keys[3];
    const uint32_t* k = keys + 4;
    for (uint32_t r = 1; r < rounds; ++r, k += 4) {
      const uint32_t t0 = RoundColumn(s0, s3, s2, s1, k[0]);
      const uint32_t t1 = RoundColumn(s1, s0, s3, s2, k[1]);
      const uint32_t t2 = RoundColumn(s2, s1, s0, s3, k[2]);
      const uint32_t t3 = RoundColumn(s3, s2, s1, s0, k[3]);
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    }
    StoreLe32(data, LastRoundColumn(s0, s3, s2, s1, k[0]) ^ chain[0]);
    StoreLe32(data + 4, LastRoundColumn(s1, s0, s3, s2, k[1]) ^ chain[1]);
    StoreLe32(data + 8, LastRoundColumn(s2, s1, s0, s3, k[2]) ^ chain[2]);
    StoreLe32(data + 12, LastRoundColumn(s3, s2, s1, s0, k[3]) ^ chain[3]);
    chain[0] = in0;
    chain[1] = in1;
    chain[2] = in2;
    chain[3] = in3;
  }
  for (int c = 0; c < 4; ++c) StoreLe32(state->chain + 4 * c, chain[c]);
}
