// LZMA, LZMA2 and AES encoders of the test-side writer, over liblzma and OpenSSL.
#include "tests/support/sevenz_encoders.h"

#include <openssl/evp.h>

#include <algorithm>
#include <future>
#include <stdexcept>
#include <vector>

#include "tests/support/lzma_raw.h"

namespace sevenz {

// Produces the coder data of an archive: the compressed or encrypted stream and, separately, the
// property bytes that describe it. Both come from the same options object, so a caller must pass
// equal options to the two calls or a reader will decode with the wrong settings. The LZMA paths
// share RawEncode, while both AES directions share AesCbc, which derives its key anew on each
// call. Library failures surface as exceptions.
Bytes MethodIdBytes(uint64_t id) {
  Bytes out;
  // The loop body runs at least once, so id 0 gives one zero byte. Inserting at the front puts the
  // high byte first: 0x030101 gives 03 01 01.
  do {
    out.insert(out.begin(), static_cast<uint8_t>(id));
    id >>= 8;
  } while (id != 0);
  return out;
}

namespace {

lzma_options_lzma LzmaEncoderOptions(const LzmaOptions& options) {
  lzma_options_lzma o{};
  // The preset fills the whole structure, so it must come before the overrides below. It returns
  // true on failure.
  if (lzma_lzma_preset(&o, options.preset)) throw std::invalid_argument("bad LZMA preset");
  o.lc = options.lc;
  o.lp = options.lp;
  o.pb = options.pb;
  o.dict_size = options.dict_size;
  return o;
}

Bytes RawEncode(const Bytes& data, lzma_vli filter_id, lzma_options_lzma* options) {
  // liblzma finds the end of the chain by the LZMA_VLI_UNKNOWN entry.
  const lzma_filter filters[] = {{filter_id, options}, {LZMA_VLI_UNKNOWN, nullptr}};
  return LzmaRawCode(filters, true, data, data.size() + data.size() / 2 + 4096);
}

}  // namespace

Bytes EncodeLzma(const Bytes& data, const LzmaOptions& options) {
  lzma_options_lzma o = LzmaEncoderOptions(options);
  // The extended LZMA1 filter writes the end marker only when asked to.
  o.ext_flags = options.end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  return RawEncode(data, LZMA_FILTER_LZMA1EXT, &o);
}

Bytes LzmaProperties(const LzmaOptions& options) {
  // The three settings are packed into one byte: lc 3, lp 0 and pb 2 give (2 * 5 + 0) * 9 + 3 =
  // 93, or 5D.
  Bytes out{static_cast<uint8_t>((options.pb * 5 + options.lp) * 9 + options.lc)};
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(options.dict_size >> (8 * k)));
  return out;
}

Bytes EncodeLzma2(const Bytes& data, const LzmaOptions& options) {
  lzma_options_lzma o = LzmaEncoderOptions(options);
  if (options.block_size == 0 || data.size() <= options.block_size) return RawEncode(data, LZMA_FILTER_LZMA2, &o);
  // Blocks share nothing: encoded side by side, as a multi-threaded encoder does,
  // a batch at a time.
  constexpr size_t kBatch = 16;
  Bytes out;
  // Batches limit the number of threads and of finished blocks held at once to 16.
  for (size_t batch = 0; batch < data.size(); batch += kBatch * options.block_size) {
    std::vector<std::future<Bytes>> blocks;
    for (size_t start = batch; start < data.size() && start < batch + kBatch * options.block_size;
         start += options.block_size) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(options.block_size, data.size() - start));
      // Each task gets its own copy of the options because liblzma takes a non-const pointer.
      // `data` can be a reference: a future from std::async waits in its destructor, so no task
      // outlives this call even when another one throws.
      blocks.push_back(std::async(std::launch::async, [&data, start, n, o]() mutable {
        return RawEncode(Bytes(data.begin() + start, data.begin() + start + n), LZMA_FILTER_LZMA2, &o);
      }));
    }
    // Results are taken in start order, whichever finishes first. Only the last block keeps its
    // end byte, as a decoder would stop at an earlier one.
    for (std::future<Bytes>& block : blocks) {
      if (!out.empty()) out.pop_back();  // the previous block's end byte
      const Bytes b = block.get();
      out.insert(out.end(), b.begin(), b.end());
    }
  }
  return out;
}

uint8_t Lzma2DictionaryByte(uint32_t dict_size) {
  for (uint8_t code = 0; code < 40; ++code) {
    // Sizes alternate between 2 and 3 times a power of two. For 100000, code 9 gives 98304, which
    // is too small, so code 10 with 131072 is returned. Above 3 GiB no code below 40 fits.
    const uint64_t size = static_cast<uint64_t>(2 | (code & 1)) << (code / 2 + 11);
    if (size >= dict_size) return code;
  }
  return 40;
}

Bytes AesProperties(const AesOptions& options) {
  if (options.salt.size() > 16 || options.iv.size() > 16 || options.cycles_power > 63) {
    throw std::invalid_argument("AES salt or IV longer than 16 bytes, or cycles power above 63");
  }
  Bytes out{static_cast<uint8_t>(options.cycles_power)};
  if (options.salt.empty() && options.iv.empty()) return out;
  // Sizes are stored less one, the one moved to bits 7 (salt) and 6 (iv) of byte 0.
  const size_t salt = options.salt.size();
  const size_t iv = options.iv.size();
  if (salt > 0) out[0] |= 0x80;
  if (iv > 0) out[0] |= 0x40;
  // With cycles power 19, an 8-byte salt and a 16-byte IV, byte 0 is D3 and this one is 7F.
  out.push_back(static_cast<uint8_t>(((salt > 0 ? salt - 1 : 0) << 4) | (iv > 0 ? iv - 1 : 0)));
  out.insert(out.end(), options.salt.begin(), options.salt.end());
  out.insert(out.end(), options.iv.begin(), options.iv.end());
  return out;
}

Bytes DeriveAesKey(const AesOptions& options) {
  // The work doubles with each step; 24 already means 16777216 rounds. AesProperties accepts up to
  // 63, so properties can be written for which this function gives no key.
  if (options.cycles_power > 24) throw std::invalid_argument("AES cycles power above 24");
  Bytes password;
  for (char16_t c : options.password) {
    password.push_back(static_cast<uint8_t>(c));
    password.push_back(static_cast<uint8_t>(c >> 8));
  }
  // One digest over every round: salt, password and the round's counter, in turn.
  Bytes round(options.salt);
  round.insert(round.end(), password.begin(), password.end());
  const size_t counter_at = round.size();
  round.resize(counter_at + 8);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  const uint64_t rounds = 1ull << options.cycles_power;
  for (uint64_t counter = 0; ok && counter < rounds; ++counter) {
    // Only the counter's eight bytes change between rounds, low byte first; salt and password stay
    // in place.
    for (int k = 0; k < 8; ++k) round[counter_at + k] = static_cast<uint8_t>(counter >> (8 * k));
    ok = EVP_DigestUpdate(ctx, round.data(), round.size()) == 1;
  }
  Bytes key(32);
  ok = ok && EVP_DigestFinal_ex(ctx, key.data(), nullptr) == 1;
  // Freed before the throw, and harmless when the context was never created.
  EVP_MD_CTX_free(ctx);
  if (!ok) throw std::runtime_error("SHA-256 failed");
  return key;
}

namespace {

Bytes AesCbc(const Bytes& input, const AesOptions& options, bool encrypt) {
  const Bytes key = DeriveAesKey(options);
  uint8_t iv[16] = {};
  // A shorter IV is filled up with zeros on the right.
  std::copy(options.iv.begin(), options.iv.end(), iv);
  Bytes in = input;
  // Input is padded with zeros to whole 16-byte blocks, 20 bytes becoming 32. OpenSSL's own
  // padding is turned off below, so decryption returns those zeros too and the caller must know
  // the real length.
  in.resize((in.size() + 15) / 16 * 16, 0);
  Bytes out(in.size() + 16);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0, tail = 0;
  const bool ok =
      ctx != nullptr &&
      EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv, encrypt ? 1 : 0) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
      EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(in.size())) == 1 &&
      EVP_CipherFinal_ex(ctx, out.data() + len, &tail) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("AES-256-CBC failed");
  out.resize(static_cast<size_t>(len + tail));
  return out;
}

}  // namespace

Bytes EncryptAes(const Bytes& plaintext, const AesOptions& options) {
  return AesCbc(plaintext, options, true);
}

Bytes DecryptAes(const Bytes& ciphertext, const AesOptions& options) {
  return AesCbc(ciphertext, options, false);
}

Bytes Sha256(const Bytes& data) {
  Bytes digest(32);
  if (EVP_Digest(data.data(), data.size(), digest.data(), nullptr, EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 failed");
  }
  return digest;
}

}  // namespace sevenz
