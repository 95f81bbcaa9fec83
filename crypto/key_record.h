// The parameters that determine an AES method key, with the key itself.
#pragma once
#include <cstdint>

#include "crypto/byte_buffer.h"
#include "crypto/sha256.h"

constexpr int32_t kDefaultCyclesPower = 12;
constexpr int32_t kMaxCyclesPower = 24;
constexpr uint32_t kMaxSaltSize = 16;
constexpr uint32_t kAesKeySize = 32;

struct KeyRecord {
  uint32_t saltSize = 0;                // 0..kMaxSaltSize
  uint8_t salt[kMaxSaltSize] = {};      // bytes past saltSize are 0
  CByteBuffer password;                 // as SetPassword received it
  uint8_t key[kAesKeySize] = {};        // valid once derived or found in the cache
  int32_t cyclesPower = kDefaultCyclesPower;
};

// True when both records determine the same key (the key itself plays no part).
bool SameKeyParameters(const KeyRecord& a, const KeyRecord& b);

// Derives record.key: one SHA-256 over 2^cyclesPower repetitions of the salt, the
// password and the repetition's number as 8 little-endian bytes.
// REQUIRES: 0 <= record.cyclesPower <= kMaxCyclesPower.
void DeriveKey(KeyRecord& record, Sha256BlocksFn blocks = SelectedSha256Blocks());
