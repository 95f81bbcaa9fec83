// The key cache: a short list kept in most-recently-used order.
#include "crypto/key_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

void CKeyCache::FindOrDerive(KeyRecord& record) {
  std::lock_guard<std::mutex> hold(lock_);
  if (Find(record)) return;
  derive_(record);
  Add(record);
}

bool CKeyCache::Find(KeyRecord& record) {
  for (uint32_t i = 0; i < count_; ++i) {
    if (!SameKeyParameters(entries_[i], record)) continue;
    std::memcpy(record.key, entries_[i].key, kAesKeySize);
    std::rotate(entries_, entries_ + i, entries_ + i + 1);
    return true;
  }
  return false;
}

void CKeyCache::Add(const KeyRecord& record) {
  KeyRecord copy(record);  // may raise; the cache is unchanged then
  if (count_ < kCapacity) ++count_;
  std::move_backward(entries_, entries_ + count_ - 1, entries_ + count_);
  entries_[0] = std::move(copy);
}

CKeyCache& ProcessKeyCache() {
  static CKeyCache cache;
  return cache;
}
