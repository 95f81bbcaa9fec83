// Fuzzes the AES method decoder over its whole call sequence (SetProperties,
// SetPassword, Init, Filter) the way the filter adapter drives it. Checks the
// filter contract on every call, that the plaintext does not depend on how the
// stream is cut into calls, and that both CBC routines agree.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "crypto/aes.h"
#include "crypto/aes_decoder_factory.h"
#include "input_layout.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t left;
  uint8_t Byte() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  const uint8_t* Take(size_t n, size_t* got) {
    *got = n < left ? n : left;
    const uint8_t* at = p;
    p += *got;
    left -= *got;
    return at;
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

// Runs `filter` over `packed` in calls whose lengths follow `seed` (seed 0: whole
// buffers, as the adapter reads), completing a short last block with zeros as the
// adapter does; returns the plaintext.
std::vector<uint8_t> Run(IBufferFilter* filter, const uint8_t* packed, size_t size, uint8_t seed) {
  constexpr size_t kBuffer = 4096;
  std::vector<uint8_t> buffer(kBuffer), out;
  size_t kept = 0, read = 0;
  uint32_t state = seed * 2654435761u + 1;
  for (;;) {
    state = state * 1103515245u + 12345u;
    size_t want = seed == 0 ? kBuffer : 1 + (state >> 16) % kBuffer;
    if (want > kBuffer - kept) want = kBuffer - kept;
    if (want > size - read) want = size - read;
    std::memcpy(buffer.data() + kept, packed + read, want);
    read += want;
    size_t filled = kept + want;
    uint32_t done = filter->Filter(buffer.data(), static_cast<uint32_t>(filled));
    if (done > filled) {
      Check(filled < kAesBlockSize && done == kAesBlockSize);
      if (read < size) {  // a short call changes nothing; read on
        kept = filled;
        continue;
      }
      std::memset(buffer.data() + filled, 0, done - filled);
      filled = done;
      done = filter->Filter(buffer.data(), done);
      Check(done == kAesBlockSize);
    }
    Check(done == filled / kAesBlockSize * kAesBlockSize);
    if (done == 0) {
      Check(read == size);  // only an empty call ends the run
      return out;
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + done);
    kept = filled - done;
    std::memmove(buffer.data(), buffer.data() + done, kept);
  }
}

void CompareRoutines(const uint8_t* data, size_t size) {
#ifdef DECODER_X86
  const size_t blocks = size / kAesBlockSize;
  if (blocks == 0 || SelectedAesCbcDecrypt() == AesCbcDecryptPortable) return;
  uint8_t key[32] = {};
  std::memcpy(key, data, size < sizeof key ? size : sizeof key);
  AesCbcState a{}, b{};
  const size_t keySize = 16 + 8 * (data[0] % 3);
  AesSetDecryptionKey(&a, key, keySize);
  AesSetDecryptionKey(&b, key, keySize);
  std::vector<uint8_t> x(data, data + blocks * kAesBlockSize), y = x;
  AesCbcDecryptPortable(&a, x.data(), blocks);
  AesCbcDecryptAesNi(&b, y.data(), blocks);
  Check(x == y && std::memcmp(a.chain, b.chain, kAesBlockSize) == 0);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  size_t propertiesSize, passwordSize;
  const uint8_t* properties = in.Take(in.Byte() % (kMaxProperties + 1), &propertiesSize);
  const uint8_t* password = in.Take(in.Byte() % (kMaxPassword + 1), &passwordSize);
  const uint8_t seed = in.Byte();
  const uint8_t* packed = in.p;
  const size_t packedSize = in.left;
  CompareRoutines(packed, packedSize);

  CRef<IBufferFilter> decoder(CreateAesDecoder());
  void* facet = nullptr;
  Check(decoder->QueryInterface(kIID_ICoderProperties, &facet) == S_OK);
  CRef<ICoderProperties> coderProperties;
  coderProperties.Attach(static_cast<ICoderProperties*>(facet));
  Check(decoder->QueryInterface(kIID_IPasswordSink, &facet) == S_OK);
  CRef<IPasswordSink> passwordSink;
  passwordSink.Attach(static_cast<IPasswordSink*>(facet));

  const HRESULT status = coderProperties->SetProperties(properties, static_cast<uint32_t>(propertiesSize));
  Check(status == S_OK || status == E_INVALIDARG || status == E_NOTIMPL);
  const int cyclesPower = propertiesSize ? properties[0] & 0x3F : 12;
  if (status != S_OK || cyclesPower > kMaxFuzzCyclesPower) return 0;
  Check(passwordSink->SetPassword(password, static_cast<uint32_t>(passwordSize)) == S_OK);

  Check(decoder->Init() == S_OK);
  const std::vector<uint8_t> cut = Run(decoder.Get(), packed, packedSize, seed);
  Check(cut.size() == (packedSize + kAesBlockSize - 1) / kAesBlockSize * kAesBlockSize);
  Check(decoder->Init() == S_OK);  // restarts the chain; the key comes from the cache
  Check(Run(decoder.Get(), packed, packedSize, 0) == cut);
  return 0;
}
