// OpenSSL's libcrypto as the reference for AES and SHA-256, and small helpers the
// crypto tests share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/aes.h"
#include "crypto/sha256.h"

using Bytes = std::vector<uint8_t>;

Bytes FromHex(const std::string& hex);
Bytes RandomBytes(size_t size, uint32_t seed);

Bytes ReferenceSha256(const Bytes& data);
// The AES method's key, computed by building the whole feed (2^cycles repetitions
// of salt, password and 64-bit little-endian counter) and hashing it with OpenSSL.
Bytes ReferenceKey(int cyclesPower, const Bytes& salt, const Bytes& password);
// CBC without padding; key of 16, 24 or 32 bytes; data a multiple of 16 bytes.
Bytes ReferenceCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain);
Bytes ReferenceCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher);

struct AesPath {
  const char* name;
  AesCbcDecryptFn decrypt;
};
struct ShaPath {
  const char* name;
  Sha256BlocksFn blocks;
};
// The routines this processor can run: always the portable one, and the
// instruction-based one where the processor has the instructions.
std::vector<AesPath> AesPaths();
std::vector<ShaPath> ShaPaths();
