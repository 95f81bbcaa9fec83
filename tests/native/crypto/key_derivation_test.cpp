// The key derivation against OpenSSL's SHA-256 over the same feed, for the step
// lengths that take each layout of the feed buffer, on every SHA-256 routine.
#include <gtest/gtest.h>

#include "crypto/key_record.h"
#include "openssl_reference.h"

namespace {

struct Case {
  int cyclesPower;
  uint32_t saltSize;
  size_t passwordSize;
};

// Step lengths: 8 (counter alone), odd (64 steps per whole block), 64-aligned,
// and longer than the feed buffer; cycle counts from one step up.
const Case kCases[] = {{0, 0, 0},  {1, 0, 0},  {4, 16, 0},  {5, 0, 2},    {7, 1, 2},
                       {10, 8, 14}, {12, 0, 10}, {9, 16, 40}, {3, 5, 9000}, {13, 3, 6}};

TEST(KeyDerivation, MatchesOpenSslOverTheSameFeed) {
  for (const ShaPath& path : ShaPaths()) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(path.name) + " cycles " + std::to_string(c.cyclesPower) + " salt " +
                   std::to_string(c.saltSize) + " password " + std::to_string(c.passwordSize));
      KeyRecord record;
      record.cyclesPower = c.cyclesPower;
      record.saltSize = c.saltSize;
      const Bytes salt = RandomBytes(c.saltSize, 11);
      std::copy(salt.begin(), salt.end(), record.salt);
      const Bytes password = RandomBytes(c.passwordSize, 12);
      record.password.Assign(password.data(), password.size());
      DeriveKey(record, path.blocks);
      EXPECT_EQ(Bytes(record.key, record.key + 32), ReferenceKey(c.cyclesPower, salt, password));
    }
  }
}

}  // namespace
