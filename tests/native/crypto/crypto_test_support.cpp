// The shared crypto test helpers.
#include "crypto_test_support.h"

#include <cstring>
#include <random>

#include "base/cpu_features.h"

// Gives the tests their input and runs one AES or SHA-256 routine over it. The path lists pair a
// name with a function pointer, and the two runners take that pointer, so a test can loop over a
// list and compare results.
Bytes FromHex(const std::string& hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

std::vector<AesPath> AesPaths() {
  std::vector<AesPath> paths = {{"tables", AesCbcDecryptPortable}};
#ifdef DECODER_X86
  if (GetCpuFeatures().aesni) paths.push_back({"aes-ni", AesCbcDecryptAesNi});
#endif
  return paths;
}

std::vector<ShaPath> ShaPaths() {
  std::vector<ShaPath> paths = {{"portable", Sha256BlocksPortable}};
#ifdef DECODER_X86
  const CpuFeatures& f = GetCpuFeatures();
  if (f.sha && f.ssse3 && f.sse41) paths.push_back({"sha-ni", Sha256BlocksShaNi});
#endif
  return paths;
}

Bytes DecryptWith(AesCbcDecryptFn decrypt, const Bytes& key, const Bytes& iv, Bytes data) {
  AesCbcState state{};
  AesSetDecryptionKey(&state, key.data(), key.size());
  std::memcpy(state.chain, iv.data(), 16);
  // Only whole blocks are counted: 40 bytes give 2, and the last 8 come back as they were.
  decrypt(&state, data.data(), data.size() / 16);
  return data;
}

Bytes DigestWith(Sha256BlocksFn blocks, const Bytes& data, const std::vector<size_t>& pieces) {
  CSha256 sha(blocks);
  size_t at = 0;
  for (size_t piece : pieces) {
    // For 65 bytes and pieces {3, 70, 5}, 3 bytes are fed, 3 + 70 passes the end, and the call
    // after the loop takes the other 62.
    if (at + piece > data.size()) break;
    sha.Update(data.data() + at, piece);
    at += piece;
  }
  sha.Update(data.data() + at, data.size() - at);
  Bytes digest(32);
  sha.Final(digest.data());
  return digest;
}
