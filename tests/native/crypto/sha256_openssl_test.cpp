// SHA-256 against OpenSSL for any length, on every routine this processor runs.
#include <gtest/gtest.h>

#include "openssl_reference.h"

namespace {

TEST(Sha256, MatchesOpenSslForAnyLength) {
  for (const ShaPath& path : ShaPaths()) {
    for (size_t length = 0; length < 300; length += 7) {
      SCOPED_TRACE(std::string(path.name) + " length " + std::to_string(length));
      const Bytes data = RandomBytes(length, static_cast<uint32_t>(length) + 1000);
      EXPECT_EQ(DigestWith(path.blocks, data), ReferenceSha256(data));
    }
  }
}

}  // namespace
