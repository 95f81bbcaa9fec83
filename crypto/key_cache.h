// The process-wide cache of derived AES method keys.
#pragma once
#include <cstdint>
#include <mutex>

#include "crypto/key_record.h"

class CKeyCache {
 public:
  static constexpr uint32_t kCapacity = 32;
  using DeriveFn = void (*)(KeyRecord& record);

  // `derive` is replaceable for tests only.
  explicit CKeyCache(DeriveFn derive = [](KeyRecord& r) { DeriveKey(r); }) : derive_(derive) {}

  // Puts the key for record's parameters into record.key: from the cache, or by
  // deriving it and adding it. Runs under the cache lock throughout, so a second
  // caller with the same parameters waits and then finds the key.
  void FindOrDerive(KeyRecord& record);

  // REQUIRES for both: the lock is held (or the cache is private to one thread).
  // On a hit copies the key into record and makes the entry the most recent.
  bool Find(KeyRecord& record);
  // Puts a copy in front, dropping the least recently used entry when full.
  void Add(const KeyRecord& record);

  uint32_t Count() const { return count_; }

 private:
  std::mutex lock_;
  DeriveFn derive_;
  KeyRecord entries_[kCapacity];  // [0, count_): most recently used first
  uint32_t count_ = 0;
};

// The one cache of the process; it exists before any decoder can ask for it and is
// destroyed when the module is unloaded.
CKeyCache& ProcessKeyCache();
