// SHA-256 (FIPS 180-4): the streaming context and the block routines, one portable
// and one on the processor's SHA instructions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/x86_target.h"

constexpr size_t kSha256BlockSize = 64;
constexpr size_t kSha256DigestSize = 32;

// Compresses `count` whole 64-byte blocks at `data` into the eight state words.
using Sha256BlocksFn = void (*)(uint32_t state[8], const uint8_t* data, size_t count);

void Sha256BlocksPortable(uint32_t state[8], const uint8_t* data, size_t count);
#ifdef DECODER_X86
// REQUIRES: the processor has the SHA instructions, SSSE3 and SSE4.1.
void Sha256BlocksShaNi(uint32_t state[8], const uint8_t* data, size_t count);
#endif

// The routine for this processor, chosen once; it never changes afterwards.
Sha256BlocksFn SelectedSha256Blocks();

// The round constants, aligned for the instruction-based routine's loads.
alignas(16) extern const uint32_t kSha256RoundConstants[64];

class CSha256 {
 public:
  explicit CSha256(Sha256BlocksFn blocks = SelectedSha256Blocks());
  // Input that fills whole blocks while the context is at a block boundary goes to
  // the block routine directly, without a copy.
  void Update(const uint8_t* data, size_t size);
  // Pads, writes the 32-byte digest; the context is spent afterwards.
  void Final(uint8_t digest[kSha256DigestSize]);

 private:
  Sha256BlocksFn blocks_;
  uint32_t state_[8];
  uint64_t length_ = 0;  // bytes fed so far
  uint8_t pending_[kSha256BlockSize];
};
