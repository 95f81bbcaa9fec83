// Throughput of AES-256-CBC decryption and of the key derivation, each against
// OpenSSL's libcrypto measured side by side in this process. Prints ours/OpenSSL
// throughput ratios (above 1 means faster than OpenSSL).
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "crypto/aes.h"
#include "crypto/aes_cbc_filter.h"
#include "crypto/key_record.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kAesBytes = 4 << 20;
constexpr uint32_t kChunk = 0x20000;  // the filter adapter's buffer
constexpr int kRepeats = 11;

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of kRepeats runs of each, taken in turns so that a busy moment of the
// machine does not fall on one side only. Returns seconds per run.
std::vector<double> BestInTurns(const std::vector<std::function<void()>>& runs) {
  std::vector<double> best(runs.size(), 1e30);
  for (int i = 0; i < kRepeats; ++i)
    for (size_t r = 0; r < runs.size(); ++r) best[r] = std::min(best[r], Seconds(runs[r]));
  return best;
}

// Decrypts `data` in place in calls of the adapter's size.
std::function<void()> OurAes(AesCbcDecryptFn routine, const Bytes& key, const Bytes& iv, Bytes& data) {
  CRef<CAesCbcFilter> filter(new CAesCbcFilter(routine));
  void* p = nullptr;
  filter->QueryInterface(kIID_ICipherSetup, &p);
  CRef<ICipherSetup> setup;
  setup.Attach(static_cast<ICipherSetup*>(p));
  setup->SetKey(key.data(), 32);
  setup->SetInitVector(iv.data(), 16);
  return [filter, &data] {
    for (size_t at = 0; at < data.size(); at += kChunk) filter->Filter(data.data() + at, kChunk);
  };
}

std::function<void()> OpenSslAes(EVP_CIPHER_CTX* ctx, const Bytes& key, const Bytes& iv, Bytes& data) {
  EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  return [ctx, &data] {
    int n = 0;
    for (size_t at = 0; at < data.size(); at += kChunk)
      EVP_DecryptUpdate(ctx, data.data() + at, &n, data.data() + at, kChunk);
  };
}

void BenchAes() {
  const Bytes key = Random(32, 1), iv = Random(16, 2);
  Bytes data = Random(kAesBytes, 3);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  const std::vector<double> t = BestInTurns({OpenSslAes(ctx, key, iv, data),
                                             OurAes(SelectedAesCbcDecrypt(), key, iv, data),
                                             OurAes(AesCbcDecryptPortable, key, iv, data)});
  EVP_CIPHER_CTX_free(ctx);
  const double mib = kAesBytes / 1048576.0;
  std::printf("AES-256-CBC decrypt, %zu MiB in %u KiB calls\n", kAesBytes >> 20, kChunk >> 10);
  std::printf("  OpenSSL EVP          %8.0f MiB/s\n", mib / t[0]);
  std::printf("  ours (selected)      %8.0f MiB/s   ratio %.2f\n", mib / t[1], t[0] / t[1]);
  std::printf("  ours (tables)        %8.0f MiB/s   ratio %.2f\n", mib / t[2], t[0] / t[2]);
}

void BenchDerivation(uint32_t saltSize, size_t passwordSize) {
  const int cyclesPower = 19;
  KeyRecord record;
  record.cyclesPower = cyclesPower;
  record.saltSize = saltSize;
  const Bytes salt = Random(saltSize, 4), password = Random(passwordSize, 5);
  std::memcpy(record.salt, salt.data(), saltSize);
  record.password.Assign(password.data(), password.size());

  // OpenSSL hashes the same byte sequence, laid out beforehand (not timed).
  Bytes feed;
  for (uint64_t c = 0; c < (uint64_t{1} << cyclesPower); ++c) {
    feed.insert(feed.end(), salt.begin(), salt.end());
    feed.insert(feed.end(), password.begin(), password.end());
    for (int b = 0; b < 8; ++b) feed.push_back(static_cast<uint8_t>(c >> (8 * b)));
  }
  uint8_t reference[32];
  KeyRecord portable = record;
  const std::vector<double> t = BestInTurns({
      [&] {
        unsigned int n = 0;
        EVP_Digest(feed.data(), feed.size(), reference, &n, EVP_sha256(), nullptr);
      },
      [&] { DeriveKey(record); },
      [&] { DeriveKey(portable, Sha256BlocksPortable); }});
  const double theirs = t[0], ours = t[1], slow = t[2];
  const bool same = std::memcmp(reference, record.key, 32) == 0 && std::memcmp(reference, portable.key, 32) == 0;
  const double mib = feed.size() / 1048576.0;
  std::printf("Key derivation, cycles power %d, salt %u, password %zu bytes (%.0f MiB fed)%s\n",
              cyclesPower, saltSize, passwordSize, mib, same ? "" : "  KEYS DIFFER");
  std::printf("  OpenSSL SHA-256      %8.1f ms   %6.0f MiB/s\n", theirs * 1e3, mib / theirs);
  std::printf("  ours (selected)      %8.1f ms   %6.0f MiB/s   ratio %.2f\n", ours * 1e3, mib / ours,
              theirs / ours);
  std::printf("  ours (portable)      %8.1f ms   %6.0f MiB/s   ratio %.2f\n", slow * 1e3, mib / slow,
              theirs / slow);
}

}  // namespace

int main() {
  BenchAes();
  BenchDerivation(16, 16);  // salted, an 8-character password
  BenchDerivation(0, 16);   // no salt, as most archives are written
  return 0;
}
