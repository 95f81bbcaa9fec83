// The OpenSSL reference.
#include "openssl_reference.h"

#include <openssl/evp.h>

#include <stdexcept>

// Computes expected results with OpenSSL's EVP functions, as an independent check on the AES and
// SHA-256 code under test. The derived key is a single digest over a feed held wholly in memory,
// and both CBC directions share one routine steered by a flag. A failing EVP call ends in an
// exception.
Bytes ReferenceSha256(const Bytes& data) {
  Bytes digest(32);
  unsigned int size = 0;
  if (!EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_sha256(), nullptr))
    throw std::runtime_error("EVP_Digest");
  return digest;
}

Bytes ReferenceKey(int cyclesPower, const Bytes& salt, const Bytes& password) {
  Bytes feed;
  // Memory doubles with each power: power 12 with a 10-byte password and no salt takes 4096 * 18 =
  // 73728 bytes.
  for (uint64_t c = 0; c < (uint64_t{1} << cyclesPower); ++c) {
    feed.insert(feed.end(), salt.begin(), salt.end());
    feed.insert(feed.end(), password.begin(), password.end());
    for (int b = 0; b < 8; ++b) feed.push_back(static_cast<uint8_t>(c >> (8 * b)));
  }
  return ReferenceSha256(feed);
}

namespace {

const EVP_CIPHER* CbcCipher(size_t keySize) {
  // Any size but 16 or 24 selects AES-256, which reads 32 key bytes.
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
  // Freed before the throw, so a failure does not leak the context.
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
