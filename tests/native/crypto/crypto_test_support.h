// Helpers the crypto tests share: byte strings, and the routines this processor runs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/sha256.h"

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex);
Bytes RandomBytes(size_t size, uint32_t seed);

struct AesPath {
  const char* name;
  AesCbcDecryptFn decrypt;
};
struct ShaPath {
  const char* name;
  Sha256BlocksFn blocks;
};
// The routines this processor can run: always the portable one (first), and the
// instruction-based one where the processor has the instructions.
std::vector<AesPath> AesPaths();
std::vector<ShaPath> ShaPaths();

// CBC decryption of whole blocks with one routine, in one call.
Bytes DecryptWith(AesCbcDecryptFn decrypt, const Bytes& key, const Bytes& iv, Bytes data);
// SHA-256 with one routine, fed in `pieces` (then the rest).
Bytes DigestWith(Sha256BlocksFn blocks, const Bytes& data, const std::vector<size_t>& pieces = {});
