// SHA-256 against the published vectors, and the routines against each other, on
// every routine this processor runs (also under Wine, 32-bit).
#include <gtest/gtest.h>

#include <string>

#include "crypto/sha256.h"
#include "crypto_test_support.h"

namespace {

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Sha256, PublishedVectors) {
  struct Vector {
    Bytes message;
    const char* digest;
  };
  const Vector vectors[] = {
      {Text(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {Text("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopq"
            "klmnopqrlmnopqrsmnopqrstnopqrstu"),
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {Bytes(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const ShaPath& path : ShaPaths()) {
    for (const Vector& v : vectors) {
      SCOPED_TRACE(std::string(path.name) + " length " + std::to_string(v.message.size()));
      EXPECT_EQ(DigestWith(path.blocks, v.message), FromHex(v.digest));
    }
  }
}

// Lengths around the padding boundary (55, 56, 63, 64) and pieces that start and
// end inside blocks: every routine and split gives the one-call portable digest.
TEST(Sha256, RoutinesAndSplitsAgree) {
  const size_t lengths[] = {1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000, 4096 + 17};
  const std::vector<std::vector<size_t>> splits = {{1}, {63, 1}, {64, 64}, {3, 70, 5}};
  for (const ShaPath& path : ShaPaths()) {
    for (size_t length : lengths) {
      const Bytes data = RandomBytes(length, static_cast<uint32_t>(length));
      const Bytes expected = DigestWith(Sha256BlocksPortable, data);
      for (const auto& split : splits) {
        SCOPED_TRACE(std::string(path.name) + " length " + std::to_string(length));
        EXPECT_EQ(DigestWith(path.blocks, data, split), expected);
      }
    }
  }
}

}  // namespace
