// The key cache: matching rules, most-recently-used order, eviction, and one
// derivation for concurrent callers. A private cache with a stand-in derivation
// makes every hit and miss visible.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "crypto/key_cache.h"

namespace {

// Exercises the key cache with a derivation that raises a shared counter and writes the new value
// into the key. The counter then tells how many derivations ran, and a key tells which of them
// made it. Records built from equal arguments match each other, and the tests use them to probe
// matching, eviction order and two concurrent callers. Expected numbers hold only when the counter
// starts from zero.
std::atomic<int> gDerivations{0};

// Marks the key with a running number, so a test sees which derivation made it.
void CountingDerive(KeyRecord& record) {
  // Increment and read are one atomic step, so derivations running at the same time would still
  // get different numbers.
  const int n = ++gDerivations;
  std::memset(record.key, 0, sizeof record.key);
  std::memcpy(record.key, &n, sizeof n);
}

void SlowCountingDerive(KeyRecord& record) {
  // Gives the second thread time to call in while the first derivation is still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  CountingDerive(record);
}

KeyRecord Record(int id, int cyclesPower = 12) {
  KeyRecord r;
  r.cyclesPower = cyclesPower;
  // The id takes two bytes, low one first, so ids up to 65535 give distinct passwords: 100 becomes
  // 0x64, 0x00, 'p', 'w'.
  const uint8_t password[4] = {static_cast<uint8_t>(id), static_cast<uint8_t>(id >> 8), 'p', 'w'};
  r.password.Assign(password, sizeof password);
  return r;
}

int KeyNumber(const KeyRecord& r) {
  int n;
  std::memcpy(&n, r.key, sizeof n);
  return n;
}

class KeyCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { gDerivations = 0; }
  CKeyCache cache_{CountingDerive};
};

TEST_F(KeyCacheTest, SecondRequestFindsTheKeyWhateverTheRecordHeld) {
  KeyRecord first = Record(1);
  cache_.FindOrDerive(first);
  KeyRecord again = Record(1);
  std::memset(again.key, 0xEE, sizeof again.key);  // the key plays no part in matching
  cache_.FindOrDerive(again);
  EXPECT_EQ(gDerivations, 1);
  EXPECT_EQ(0, std::memcmp(first.key, again.key, sizeof first.key));
}

TEST_F(KeyCacheTest, EveryParameterTakesPartInMatching) {
  KeyRecord base = Record(1);
  base.saltSize = 2;
  base.salt[0] = 9;
  cache_.Add(base);
  KeyRecord otherCycles = base, otherSaltSize = base, otherSalt = base, otherPassword = base;
  otherCycles.cyclesPower = 13;
  otherSaltSize.saltSize = 3;  // same bytes (the third is 0), other size
  otherSalt.salt[1] = 1;
  // The password of Record(1) with a zero added, so only its length sets it apart.
  const uint8_t longer[5] = {1, 0, 'p', 'w', 0};
  otherPassword.password.Assign(longer, sizeof longer);
  for (KeyRecord* r : {&otherCycles, &otherSaltSize, &otherSalt, &otherPassword})
    EXPECT_FALSE(cache_.Find(*r));
  KeyRecord same = base;
  EXPECT_TRUE(cache_.Find(same));
}

TEST_F(KeyCacheTest, ThirtyThirdKeyEvictsTheLeastRecentlyUsed) {
  for (int id = 0; id < 32; ++id) {
    KeyRecord r = Record(id);
    cache_.FindOrDerive(r);
  }
  EXPECT_EQ(cache_.Count(), 32u);
  KeyRecord newest = Record(32);
  cache_.FindOrDerive(newest);
  EXPECT_EQ(cache_.Count(), 32u);
  KeyRecord oldest = Record(0), second = Record(1);
  EXPECT_FALSE(cache_.Find(oldest));
  EXPECT_TRUE(cache_.Find(second));
  // Ids start at 0 but numbers at 1, so id 1 carries number 2.
  EXPECT_EQ(KeyNumber(second), 2);
}

TEST_F(KeyCacheTest, AHitMovesTheEntryToTheFrontAndProtectsIt) {
  for (int id = 0; id < 32; ++id) {
    KeyRecord r = Record(id);
    cache_.FindOrDerive(r);
  }
  KeyRecord oldest = Record(0);
  ASSERT_TRUE(cache_.Find(oldest));  // 0 is now the most recent; 1 the least
  KeyRecord newcomer = Record(100);
  cache_.FindOrDerive(newcomer);
  KeyRecord zero = Record(0), one = Record(1), two = Record(2);
  EXPECT_TRUE(cache_.Find(zero));
  EXPECT_FALSE(cache_.Find(one));
  EXPECT_TRUE(cache_.Find(two));
  // 32 fills and one newcomer; the failed Find of id 1 must not derive.
  EXPECT_EQ(gDerivations, 33);
}

TEST(KeyCacheConcurrency, ASecondCallerWaitsAndFindsTheKey) {
  gDerivations = 0;
  CKeyCache cache(SlowCountingDerive);
  KeyRecord a = Record(7), b = Record(7);
  std::thread first([&] { cache.FindOrDerive(a); });
  std::thread second([&] { cache.FindOrDerive(b); });
  first.join();
  second.join();
  EXPECT_EQ(gDerivations, 1);
  // A second derivation would have left the number 2 in one of the records.
  EXPECT_EQ(KeyNumber(a), 1);
  EXPECT_EQ(KeyNumber(b), 1);
}

}  // namespace
