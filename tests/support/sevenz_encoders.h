// Method encoders of the test-side 7z writer: LZMA and LZMA2 (liblzma raw encoders),
// the AES method (OpenSSL AES-256-CBC, SHA-256 key derivation) and their coder
// properties.
#pragma once
#include <cstdint>
#include <string>

#include "tests/support/sevenz_bytes.h"

namespace sevenz {

// Method ids, most significant byte first when stored.
constexpr uint64_t kMethodCopy = 0x00;
constexpr uint64_t kMethodLzma = 0x030101;
constexpr uint64_t kMethodLzma2 = 0x21;
constexpr uint64_t kMethodAes = 0x06F10701;
constexpr uint64_t kMethodBcj = 0x03030103;  // x86
constexpr uint64_t kMethodBcj2 = 0x0303011B;
constexpr uint64_t kMethodPowerPc = 0x03030205;
constexpr uint64_t kMethodIa64 = 0x03030401;
constexpr uint64_t kMethodArm = 0x03030501;
constexpr uint64_t kMethodArmThumb = 0x03030701;
constexpr uint64_t kMethodSparc = 0x03030805;
constexpr uint64_t kMethodArm64 = 0x0A;
constexpr uint64_t kMethodRiscV = 0x0B;
constexpr uint64_t kMethodDelta = 0x03;

// The id as stored: big-endian, shortest form (Copy is one 00 byte).
Bytes MethodIdBytes(uint64_t id);

struct LzmaOptions {
  uint32_t lc = 3, lp = 0, pb = 2;  // LZMA2 needs lc + lp <= 4
  uint32_t dict_size = 1u << 20;  // liblzma needs at least 4096; store others via properties_override
  uint32_t preset = 6;          // liblzma preset for the match finder and nice length
  bool end_marker = false;      // LZMA only: write the end-of-stream marker
  // LZMA2 only: 0 writes one block; else the data is cut into blocks of this many
  // bytes (the last may be shorter), each encoded on its own so that it starts with
  // a dictionary reset, as a multi-threaded encoder writes them.
  uint64_t block_size = 0;
};

// LZMA: raw stream, no header; with end_marker false no marker is written.
Bytes EncodeLzma(const Bytes& data, const LzmaOptions& options);
Bytes LzmaProperties(const LzmaOptions& options);  // 5 bytes
// LZMA2: chunk stream ending with 00; the blocks of options.block_size concatenated,
// only the last keeping its end byte.
Bytes EncodeLzma2(const Bytes& data, const LzmaOptions& options);
uint8_t Lzma2DictionaryByte(uint32_t dict_size);  // smallest code that holds dict_size

struct AesOptions {
  std::u16string password = u"secret";  // fed to the key derivation as UTF-16LE
  // Real archives use 19; kept small so tests run fast. Encrypting refuses more than
  // 24 (the derivation would take too long): store such values in a coder's
  // properties_override, e.g. AesProperties() of options with cycles_power 25.
  uint32_t cycles_power = 10;
  Bytes salt;                  // 0..16 bytes
  Bytes iv = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
              0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};  // 0..16 bytes
};

// Coder properties: byte 0 = cycles power | 0x80 salt | 0x40 iv (when either is
// non-empty), byte 1 = (salt size - 1) << 4 | (iv size - 1), salt, iv. With neither
// salt nor iv only byte 0 is written.
Bytes AesProperties(const AesOptions& options);
// SHA-256 over 2^cycles_power repetitions of salt, password, 64-bit counter.
Bytes DeriveAesKey(const AesOptions& options);
// Plaintext padded with zeros to a multiple of 16, AES-256-CBC with the IV zero-filled
// to 16 bytes.
Bytes EncryptAes(const Bytes& plaintext, const AesOptions& options);
// The inverse, for tests that check encrypted output; returns the padded plaintext.
Bytes DecryptAes(const Bytes& ciphertext, const AesOptions& options);

Bytes Sha256(const Bytes& data);

}  // namespace sevenz
