// The SHA-256 streaming context, the round constants and the routine choice.
#include "crypto/sha256.h"

#include <cstring>

#include "base/cpu_features.h"

// Hashes a byte stream piece by piece: Update compresses full 64-byte blocks into state_ and keeps
// the remainder in pending_, then Final pads that remainder and writes the digest. The fill of
// pending_ is not stored but derived as length_ % 64, so a full block must be compressed before
// Update returns.
alignas(16) const uint32_t kSha256RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

Sha256BlocksFn SelectedSha256Blocks() {
#ifdef DECODER_X86
  // The initialiser runs once, even if several threads arrive here together.
  static const Sha256BlocksFn routine = [] {
    const CpuFeatures& f = GetCpuFeatures();
    return f.sha && f.ssse3 && f.sse41 ? Sha256BlocksShaNi : Sha256BlocksPortable;
  }();
  return routine;
#else
  return Sha256BlocksPortable;
#endif
}

CSha256::CSha256(Sha256BlocksFn blocks)
    : blocks_(blocks),
      state_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab,
             0x5be0cd19} {}

void CSha256::Update(const uint8_t* data, size_t size) {
  if (size == 0) return;  // data may be null then
  size_t used = static_cast<size_t>(length_ % kSha256BlockSize);
  length_ += size;
  if (used != 0) {
    // Top up the partial block first. With 60 bytes pending and 10 given, take is 4; that block is
    // compressed and the other 6 bytes end up at the start of pending_.
    const size_t take = size < kSha256BlockSize - used ? size : kSha256BlockSize - used;
    std::memcpy(pending_ + used, data, take);
    data += take;
    size -= take;
    used += take;
    if (used < kSha256BlockSize) return;
    blocks_(state_, pending_, 1);
  }
  const size_t whole = size / kSha256BlockSize;
  if (whole) blocks_(state_, data, whole);
  std::memcpy(pending_, data + whole * kSha256BlockSize, size % kSha256BlockSize);
}

void CSha256::Final(uint8_t digest[kSha256DigestSize]) {
  const uint64_t bits = length_ * 8;
  size_t used = static_cast<size_t>(length_ % kSha256BlockSize);
  pending_[used++] = 0x80;
  // The bit length needs bytes 56 to 63. With 55 bytes pending, the 0x80 brings used to 56 and one
  // block is enough; with 56 it reaches 57, so this block is zero-filled and compressed, and the
  // length goes into another.
  if (used > kSha256BlockSize - 8) {
    std::memset(pending_ + used, 0, kSha256BlockSize - used);
    blocks_(state_, pending_, 1);
    used = 0;
  }
  std::memset(pending_ + used, 0, kSha256BlockSize - 8 - used);
  // The length is stored high byte first, as are the digest words below.
  for (int i = 0; i < 8; ++i) pending_[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
  blocks_(state_, pending_, 1);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(state_[i] >> (24 - 8 * j));
}
