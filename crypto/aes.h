// AES decryption (FIPS-197) in CBC mode: the cipher state, its key schedule and the
// block routines, one table-driven and one on the processor's AES instructions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "crypto/x86_target.h"

constexpr size_t kAesBlockSize = 16;
constexpr uint32_t kAesMaxRounds = 14;

// Both routines read this layout; the instruction-based one loads round keys with
// aligned loads, hence the alignment.
struct alignas(16) AesCbcState {
  uint8_t chain[kAesBlockSize];  // the previous ciphertext block (first: the vector)
  // The equivalent inverse cipher's round keys in the order they are applied:
  // roundKeys[0] is the last encryption round key, the middle ones have passed
  // through InvMixColumns, roundKeys[rounds] is the cipher key's first block.
  uint8_t roundKeys[kAesMaxRounds + 1][kAesBlockSize];
  uint32_t rounds;  // 10, 12 or 14
};

// REQUIRES: keySize is 16, 24 or 32. Leaves the chaining value alone.
void AesSetDecryptionKey(AesCbcState* state, const uint8_t* key, size_t keySize);

// Decrypts `blocks` 16-byte blocks in place at `data` (any alignment) and leaves
// the last ciphertext block in state->chain.
using AesCbcDecryptFn = void (*)(AesCbcState* state, uint8_t* data, size_t blocks);

void AesCbcDecryptPortable(AesCbcState* state, uint8_t* data, size_t blocks);
#ifdef DECODER_X86
// REQUIRES: the processor has the AES instructions.
void AesCbcDecryptAesNi(AesCbcState* state, uint8_t* data, size_t blocks);
#endif

// The routine for this processor, chosen once; it never changes afterwards.
AesCbcDecryptFn SelectedAesCbcDecrypt();
