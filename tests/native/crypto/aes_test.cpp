// AES decryption against the published vectors, and the routines against each
// other, on every routine this processor runs (also under Wine, 32-bit).
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/aes.h"
#include "crypto_test_support.h"

namespace {

struct CbcVector {
  const char* source;
  const char* key;
  const char* iv;
  const char* plain;
  const char* cipher;
};

// Single blocks (zero vector: CBC of one block is the bare cipher) from FIPS-197
// Appendices B and C, and the CBC examples of NIST SP 800-38A F.2.
const CbcVector kVectors[] = {
    {"FIPS-197 B", "2b7e151628aed2a6abf7158809cf4f3c", "00000000000000000000000000000000",
     "3243f6a8885a308d313198a2e0370734", "3925841d02dc09fbdc118597196a0b32"},
    {"FIPS-197 C.1", "000102030405060708090a0b0c0d0e0f", "00000000000000000000000000000000",
     "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"FIPS-197 C.2", "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00000000000000000000000000000000", "00112233445566778899aabbccddeeff",
     "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"FIPS-197 C.3", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00000000000000000000000000000000", "00112233445566778899aabbccddeeff",
     "8ea2b7ca516745bfeafc49904b496089"},
    {"SP 800-38A F.2.2", "2b7e151628aed2a6abf7158809cf4f3c", "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"SP 800-38A F.2.4", "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
     "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"
     "571b242012fb7ae07fa9baac3df102e008b0e27988598881d920a9e64f5615cd"},
    {"SP 800-38A F.2.6", "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "000102030405060708090a0b0c0d0e0f",
     "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
     "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

TEST(AesCbc, PublishedVectorsOnEveryRoutine) {
  for (const AesPath& path : AesPaths()) {
    for (const CbcVector& v : kVectors) {
      SCOPED_TRACE(std::string(path.name) + " " + v.source);
      EXPECT_EQ(DecryptWith(path.decrypt, FromHex(v.key), FromHex(v.iv), FromHex(v.cipher)),
                FromHex(v.plain));
    }
  }
}

// The chaining value carries across calls of any block count, data need not be
// aligned, and every routine gives what one portable call gives, for every key size.
TEST(AesCbc, ChainCarriesAcrossCallsAtAnyAlignment) {
  for (size_t keySize : {16u, 24u, 32u}) {
    const Bytes key = RandomBytes(keySize, 7), iv = RandomBytes(16, 8);
    const Bytes cipher = RandomBytes(16 * 61, 9);
    const Bytes expected = DecryptWith(AesCbcDecryptPortable, key, iv, cipher);
    for (const AesPath& path : AesPaths()) {
      SCOPED_TRACE(std::string(path.name) + " key " + std::to_string(keySize));
      Bytes buffer(cipher.size() + 3);
      std::memcpy(buffer.data() + 3, cipher.data(), cipher.size());
      AesCbcState state{};
      AesSetDecryptionKey(&state, key.data(), key.size());
      std::memcpy(state.chain, iv.data(), 16);
      size_t done = 0;
      for (size_t step : {1, 9, 3, 8, 16, 24}) {
        path.decrypt(&state, buffer.data() + 3 + done * 16, step);
        done += step;
      }
      EXPECT_EQ(Bytes(buffer.begin() + 3, buffer.end()), expected);
      EXPECT_EQ(0, std::memcmp(state.chain, cipher.data() + cipher.size() - 16, 16));
    }
  }
}

}  // namespace
