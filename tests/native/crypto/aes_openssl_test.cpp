// AES CBC decryption against OpenSSL on random data, on every routine this
// processor runs.
#include <gtest/gtest.h>

#include "crypto/aes.h"
#include "openssl_reference.h"

namespace {

// Sizes around the multi-block loop of the instruction path (8 lanes) and its tail,
// up to the 8192 blocks one filter call may carry; every key size.
TEST(AesCbc, MatchesOpenSslOnRandomData) {
  const size_t blockCounts[] = {1, 2, 7, 8, 9, 15, 16, 17, 63, 100, 8192};
  uint32_t seed = 1;
  for (const AesPath& path : AesPaths()) {
    for (size_t keySize : {16u, 24u, 32u}) {
      for (size_t blocks : blockCounts) {
        SCOPED_TRACE(std::string(path.name) + " key " + std::to_string(keySize) + " blocks " +
                     std::to_string(blocks));
        const Bytes key = RandomBytes(keySize, ++seed);
        const Bytes iv = RandomBytes(16, ++seed);
        const Bytes cipher = RandomBytes(blocks * 16, ++seed);
        EXPECT_EQ(DecryptWith(path.decrypt, key, iv, cipher), ReferenceCbcDecrypt(key, iv, cipher));
      }
    }
  }
}

}  // namespace
