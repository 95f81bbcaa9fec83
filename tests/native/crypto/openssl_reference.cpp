// The OpenSSL reference and the shared test helpers.
#include "openssl_reference.h"

#include <openssl/evp.h>

#include <random>
#include <stdexcept>

#include "base/cpu_features.h"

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

Bytes ReferenceSha256(const Bytes& data) {
  Bytes digest(32);
  unsigned int size = 0;
  if (!EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr))
    throw std::runtime_error("EVP_Digest");
  return digest;
}

Bytes ReferenceKey(int cyclesPower, const Bytes& salt, const Bytes& password) {
  Bytes feed;
  for (uint64_t c = 0; c < (uint64_t{1} << cyclesPower); ++c) {
    feed.insert(feed.end(), salt.begin(), salt.end());
    feed.insert(feed.end(), password.begin(), password.end());
    for (int b = 0; b < 8; ++b) feed.push_back(static_cast<uint8_t>(c >> (8 * b)));
  }
  return ReferenceSha256(feed);
}

namespace {

const EVP_CIPHER* CbcCipher(size_t keySize) {
  return keySize == 16 ? EVP_aes_128_cbc() : keySize == 24 ? EVP_aes_192_cbc() : EVP_aes_256_cbc();
}

Bytes ReferenceCbc(const Bytes& key, const Bytes& iv, const Bytes& in, int encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  Bytes out(in.size() + 16);
  int n = 0, tail = 0;
  const bool ok = EVP_CipherInit_ex(ctx, CbcCipher(key.size()), nullptr, key.data(), iv.data(), encrypt) &&
                  EVP_CIPHER_CTX_set_padding(ctx, 0) &&
                  EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size())) &&
                  EVP_CipherFinal_ex(ctx, out.data() + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("EVP cipher");
  out.resize(static_cast<size_t>(n + tail));
  return out;
}

}  // namespace

Bytes ReferenceCbcEncrypt(const Bytes& key, const Bytes& iv, const Bytes& plain) {
  return ReferenceCbc(key, iv, plain, 1);
}

Bytes ReferenceCbcDecrypt(const Bytes& key, const Bytes& iv, const Bytes& cipher) {
  return ReferenceCbc(key, iv, cipher, 0);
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
