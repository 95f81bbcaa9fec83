// The AES decryption key schedule (FIPS-197 key expansion, then the equivalent
// inverse cipher's reordering), shared by both block routines.
#include <cstring>

#include "crypto/aes.h"
#include "crypto/aes_tables.h"

namespace {

uint32_t SubWord(uint32_t w) {
  const uint8_t* s = kAesTables.sbox;
  return uint32_t{s[w & 0xFF]} | uint32_t{s[(w >> 8) & 0xFF]} << 8 |
         uint32_t{s[(w >> 16) & 0xFF]} << 16 | uint32_t{s[w >> 24]} << 24;
}

// InvMixColumns of one column: the round tables hold InvMixColumns after invSbox,
// so passing each byte through the forward S-box first leaves InvMixColumns alone.
uint32_t InvMixColumn(uint32_t w) {
  const uint8_t* s = kAesTables.sbox;
  return kAesTables.invMix[0][s[w & 0xFF]] ^ kAesTables.invMix[1][s[(w >> 8) & 0xFF]] ^
         kAesTables.invMix[2][s[(w >> 16) & 0xFF]] ^ kAesTables.invMix[3][s[w >> 24]];
}

}  // namespace

void AesSetDecryptionKey(AesCbcState* state, const uint8_t* key, size_t keySize) {
  const uint32_t nk = static_cast<uint32_t>(keySize / 4);
  const uint32_t rounds = nk + 6;
  const uint32_t total = 4 * (rounds + 1);
  uint32_t w[4 * (kAesMaxRounds + 1)];
  for (uint32_t i = 0; i < nk; ++i) w[i] = LoadLe32(key + 4 * i);
  uint8_t rcon = 1;
  for (uint32_t i = nk; i < total; ++i) {
    uint32_t temp = w[i - 1];
    if (i % nk == 0) {
      temp = SubWord((temp >> 8) | (temp << 24)) ^ rcon;  // RotWord moves byte 1 to 0
      rcon = aes_detail::GfMul(rcon, 2);
    } else if (nk > 6 && i % nk == 4) {
      temp = SubWord(temp);
    }
    w[i] = w[i - nk] ^ temp;
  }
  state->rounds = rounds;
  for (uint32_t r = 0; r <= rounds; ++r) {
    const uint32_t* encryptionKey = w + 4 * (rounds - r);
    const bool middle = r != 0 && r != rounds;
    for (int c = 0; c < 4; ++c)
      StoreLe32(state->roundKeys[r] + 4 * c,
                middle ? InvMixColumn(encryptionKey[c]) : encryptionKey[c]);
  }
}
