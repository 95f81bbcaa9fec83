// CAesDecoder and CAesCbcFilter: the coder properties, the filter contract, facets,
// and whole streams decrypted against OpenSSL-made ciphertext.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/aes_cbc_filter.h"
#include "crypto/aes_decoder.h"
#include "crypto/aes_decoder_factory.h"
#include "crypto/key_cache.h"
#include "openssl_reference.h"

namespace {

// Checks the AES decoder through its interfaces and the inner CBC filter on its own, taking
// expected bytes from the OpenSSL reference helpers. A typical decoder test encrypts known data
// under a key derived from cycles power, salt and password, then has the decoder restore it in
// place. Calls go in a fixed order: properties, password, Init, then Filter as often as needed.
// The filter tests set key and vector directly instead, with no key derivation.
const Bytes kPassword = {'p', 0, 'w', 0};

// A decoder held through its facets, as the folder decoder holds it.
struct Decoder {
  Decoder() : filter(CreateAesDecoder()) {
    void* p = nullptr;
    EXPECT_EQ(filter->QueryInterface(kIID_ICoderProperties, &p), S_OK);
    // QueryInterface has already counted this reference, so Attach takes it over without adding
    // another. With `filter` the object then has three, the number that the facet test relies on.
    properties.Attach(static_cast<ICoderProperties*>(p));
    EXPECT_EQ(filter->QueryInterface(kIID_IPasswordSink, &p), S_OK);
    password.Attach(static_cast<IPasswordSink*>(p));
  }
  HRESULT SetProperties(const Bytes& b) {
    return properties->SetProperties(b.data(), static_cast<uint32_t>(b.size()));
  }
  HRESULT SetPassword(const Bytes& b) {
    return password->SetPassword(b.data(), static_cast<uint32_t>(b.size()));
  }
  CRef<IBufferFilter> filter;
  CRef<ICoderProperties> properties;
  CRef<IPasswordSink> password;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// One row of the properties table. Where `decrypt` is false the test stops after the status, and
// the fields behind it are placeholders. That holds for refused rows and also for accepted ones
// with cycles power 24, whose key would take 2^24 steps.
struct PropertiesCase {
  const char* name;
  Bytes properties;
  HRESULT status;
  // For accepted cases cheap enough to derive: what the decoder must have read.
  bool decrypt;
  int cyclesPower;
  Bytes salt;
  Bytes iv;  // padded with zeros to 16 bytes
};

Bytes Iv(Bytes head) {
  head.resize(16, 0);
  return head;
}

// These must stay above the table: it copies them while it is built, and globals of one source
// file are initialised in the order of their definitions.
const Bytes kSalt16 = RandomBytes(16, 21), kIv16 = RandomBytes(16, 22);

// The low six bits of byte 0 are the cycles power. Bits 7 and 6 announce a salt and a vector, and
// each adds one to a size from byte 1: high half for the salt, low half for the vector. So 0xC3
// 0xFF means power 3 and 15 + 1 = 16 bytes of each, 34 bytes in total, and 33 are refused. With
// both bits clear, byte 1 is ignored. The length is judged before the power: 0xD9 0x10 0x01 needs
// 5 bytes, so it is invalid rather than unsupported.
const PropertiesCase kPropertiesCases[] = {
    {"empty: defaults", {}, S_OK, true, 12, {}, Iv({})},
    {"one byte, no sizes; more bytes ignored", {0x05, 0xAA, 0xBB}, S_OK, true, 5, {}, Iv({})},
    {"cycles power 0: one step", {0x00}, S_OK, true, 0, {}, Iv({})},
    {"16-byte salt and vector", Concat({{0xC3, 0xFF}, kSalt16, kIv16}), S_OK, true, 3, kSalt16, kIv16},
    {"one byte more is ignored", Concat({{0xC3, 0xFF}, kSalt16, kIv16, {0x77}}), S_OK, true, 3, kSalt16, kIv16},
    {"16-byte salt and vector, 33 bytes", Concat({{0xC3, 0xFF}, kSalt16, Bytes(kIv16.begin(), kIv16.end() - 1)}),
     E_INVALIDARG, false, 0, {}, {}},
    {"8-byte vector, rest zero", Concat({{0x44, 0x07}, Bytes(kIv16.begin(), kIv16.begin() + 8)}), S_OK,
     true, 4, {}, Iv(Bytes(kIv16.begin(), kIv16.begin() + 8))},
    {"salt alone", Concat({{0x82, 0x30}, Bytes(kSalt16.begin(), kSalt16.begin() + 4)}), S_OK, true, 2,
     Bytes(kSalt16.begin(), kSalt16.begin() + 4), Iv({})},
    {"sizes from byte 1 only", Concat({{0x06, 0x21}}), S_OK, true, 6, {}, Iv({})},
    {"bit 6 and a single byte", {0x45}, E_INVALIDARG, false, 0, {}, {}},
    {"bit 7 and a single byte", {0x85}, E_INVALIDARG, false, 0, {}, {}},
    {"cycles power 24", {0x18}, S_OK, false, 0, {}, {}},
    {"cycles power 24 with salt and vector", {0xD8, 0x00, 0x01, 0x02}, S_OK, false, 0, {}, {}},
    {"cycles power 25", {0x19}, E_NOTIMPL, false, 0, {}, {}},
    {"cycles power 25 with salt and vector", {0xD9, 0x00, 0x01, 0x02}, E_NOTIMPL, false, 0, {}, {}},
    {"cycles power 63", {0x3F}, E_NOTIMPL, false, 0, {}, {}},
    {"cycles power 25, salt cut short", {0xD9, 0x10, 0x01}, E_INVALIDARG, false, 0, {}, {}},
};

TEST(AesDecoderProperties, EachCaseGivesItsStatusAndParameters) {
  const Bytes plain = RandomBytes(64, 23);
  for (const PropertiesCase& c : kPropertiesCases) {
    SCOPED_TRACE(c.name);
    Decoder d;
    // Stale values from an earlier call must not survive the reset.
    ASSERT_EQ(d.SetProperties(Concat({{0xC1, 0xFF}, RandomBytes(32, 24)})), S_OK);
    EXPECT_EQ(d.SetProperties(c.properties), c.status);
    if (!c.decrypt) continue;
    ASSERT_EQ(d.SetPassword(kPassword), S_OK);
    ASSERT_EQ(d.filter->Init(), S_OK);
    // The reference uses the row's expected parameters, not the decoder's, so a salt, vector or
    // power read wrongly shows up as wrong plaintext.
    const Bytes cipher = ReferenceCbcEncrypt(ReferenceKey(c.cyclesPower, c.salt, kPassword), c.iv, plain);
    Bytes data = cipher;
    EXPECT_EQ(d.filter->Filter(data.data(), 64), 64u);
    EXPECT_EQ(data, plain);
  }
}

TEST(AesDecoderProperties, InitRefusesACyclesPowerThatPropertiesRefused) {
  Decoder d;
  ASSERT_EQ(d.SetProperties({0x3F}), E_NOTIMPL);
  // Init has to repeat the refusal, so a caller that passed over the status of SetProperties still
  // gets no working filter.
  EXPECT_EQ(d.filter->Init(), E_NOTIMPL);
  uint8_t block[16] = {};
  EXPECT_EQ(d.filter->Filter(block, 16), 0u);  // no inner filter yet
}

// Encrypts `plain` under the key of (cycles 1, no salt, kPassword) and vector `iv`.
Bytes EncryptForCycles1(const Bytes& iv, const Bytes& plain) {
  return ReferenceCbcEncrypt(ReferenceKey(1, {}, kPassword), iv, plain);
}

// 0x41 is cycles power 1 with the vector bit set and no salt; 0x0F gives a vector of 15 + 1 = 16
// bytes. This matches the key of EncryptForCycles1, and `iv` must therefore be 16 bytes long.
Bytes PropertiesCycles1(const Bytes& iv) { return Concat({{0x41, 0x0F}, iv}); }

TEST(AesDecoderStream, TwoCallsOf32And48BytesEqualOneOf80) {
  const Bytes iv = RandomBytes(16, 31), plain = RandomBytes(80, 32);
  const Bytes cipher = EncryptForCycles1(iv, plain);
  Decoder d;
  ASSERT_EQ(d.SetProperties(PropertiesCycles1(iv)), S_OK);
  ASSERT_EQ(d.SetPassword(kPassword), S_OK);
  ASSERT_EQ(d.filter->Init(), S_OK);
  Bytes split = cipher;
  EXPECT_EQ(d.filter->Filter(split.data(), 32), 32u);
  // The first block here is chained to ciphertext bytes 16 to 31, which the call above has
  // overwritten with plaintext. It comes out right only if the decoder keeps its own copy of the
  // last cipher block.
  EXPECT_EQ(d.filter->Filter(split.data() + 32, 48), 48u);
  // Init restarts the chain from the vector.
  ASSERT_EQ(d.filter->Init(), S_OK);
  Bytes whole = cipher;
  EXPECT_EQ(d.filter->Filter(whole.data(), 80), 80u);
  EXPECT_EQ(split, plain);
  EXPECT_EQ(whole, plain);
}

// Drives the decoder the way the filter adapter does: a buffer refilled behind the
// unprocessed rest, and a short last block completed with zeros.
Bytes RunLikeTheAdapter(IBufferFilter* filter, const Bytes& packed, size_t bufferSize) {
  Bytes buffer(bufferSize), out;
  // `kept` counts the bytes at the front of the buffer that are not yet decrypted, `read` the
  // packed bytes already taken. A 200-byte buffer decrypts 192 bytes in a round and keeps 8 for
  // the next.
  size_t kept = 0, read = 0;
  for (;;) {
    const size_t take = std::min(bufferSize - kept, packed.size() - read);
    std::memcpy(buffer.data() + kept, packed.data() + read, take);
    read += take;
    size_t filled = kept + take;
    uint32_t done = filter->Filter(buffer.data(), static_cast<uint32_t>(filled));
    // A result above the size passed in means that nothing was done and that this many bytes are
    // needed. For 1105 packed bytes and a 48-byte buffer, 23 full rounds leave 1 byte; Filter
    // answers 16, 15 zeros are added and the second call decrypts the block. The buffer must hold
    // at least 16 bytes for this.
    if (done > filled) {
      std::memset(buffer.data() + filled, 0, done - filled);
      filled = done;
      done = filter->Filter(buffer.data(), done);
    }
    // With the input used up, Filter gets size 0 and returns 0, which ends the loop.
    if (done == 0) return out;
    out.insert(out.end(), buffer.begin(), buffer.begin() + done);
    kept = filled - done;
    std::memmove(buffer.data(), buffer.data() + done, kept);
  }
}

TEST(AesDecoderStream, ShortLastBlockIsDecryptedAsIfCompletedWithZeros) {
  const Bytes iv = RandomBytes(16, 41), plain = RandomBytes(16 * 70, 42);
  const Bytes full = EncryptForCycles1(iv, plain);
  // The last of 70 blocks holds 1 byte, 15 bytes or all 16.
  for (size_t packedSize : {16 * 69 + 1, 16 * 69 + 15, 16 * 70}) {
    for (size_t bufferSize : {48, 200, 4096}) {
      SCOPED_TRACE("packed " + std::to_string(packedSize) + " buffer " + std::to_string(bufferSize));
      Bytes packed(full.begin(), full.begin() + packedSize);
      Bytes completed = packed;
      // Zeros in the ciphertext change what the last block decrypts to, so the result is compared
      // with the reference decryption of these completed bytes and not with `plain`.
      completed.resize(16 * 70, 0);
      Decoder d;
      ASSERT_EQ(d.SetProperties(PropertiesCycles1(iv)), S_OK);
      ASSERT_EQ(d.SetPassword(kPassword), S_OK);
      ASSERT_EQ(d.filter->Init(), S_OK);
      EXPECT_EQ(RunLikeTheAdapter(d.filter.Get(), packed, bufferSize),
                ReferenceCbcDecrypt(ReferenceKey(1, {}, kPassword), iv, completed));
    }
  }
}

// The cache holds a made-up key for cycles power 24: deriving it instead would take
// long and give another key, so correct plaintext proves the cache was used.
TEST(AesDecoderStream, SameParametersWithAnotherVectorUseTheCachedKey) {
  const Bytes salt = RandomBytes(8, 51), made = RandomBytes(32, 52);
  // Power, salt and password must equal what the decoder is given below, or the record would not
  // be found. The vector has no place in the record, which is why one entry serves both rounds of
  // the loop.
  KeyRecord seeded;
  seeded.cyclesPower = 24;
  seeded.saltSize = 8;
  std::memcpy(seeded.salt, salt.data(), 8);
  seeded.password.Assign(kPassword.data(), kPassword.size());
  std::memcpy(seeded.key, made.data(), 32);
  ProcessKeyCache().Add(seeded);
  for (uint32_t seed : {53, 54}) {
    const Bytes iv = RandomBytes(16, seed), plain = RandomBytes(96, seed + 10);
    Decoder d;
    // 0xD8 is cycles power 24 with salt and vector; 0x7F gives 7 + 1 = 8 bytes of salt and 15 + 1
    // = 16 of vector.
    ASSERT_EQ(d.SetProperties(Concat({{0xD8, 0x7F}, salt, iv})), S_OK);
    ASSERT_EQ(d.SetPassword(kPassword), S_OK);
    ASSERT_EQ(d.filter->Init(), S_OK);
    Bytes data = ReferenceCbcEncrypt(made, iv, plain);
    EXPECT_EQ(d.filter->Filter(data.data(), 96), 96u);
    EXPECT_EQ(data, plain);
  }
}

TEST(AesDecoderFacets, QueryInterfaceAnswersOnlyItsFacets) {
  Decoder d;
  struct Case {
    const InterfaceId* iid;
    HRESULT status;
    void* facet;
  };
  // IUnknown must give the same pointer as the password facet, so the object has one fixed
  // identity. IBufferFilter is refused although the decoder is held through that very interface.
  const Case cases[] = {{&kIID_IUnknown, S_OK, d.password.Get()},
                        {&kIID_IPasswordSink, S_OK, d.password.Get()},
                        {&kIID_ICoderProperties, S_OK, d.properties.Get()},
                        {&kIID_IBufferFilter, E_NOINTERFACE, nullptr},
                        {&kIID_ICipherSetup, E_NOINTERFACE, nullptr},
                        {&kIID_IInputStream, E_NOINTERFACE, nullptr}};
  for (const Case& c : cases) {
    void* out = nullptr;
    EXPECT_EQ(d.filter->QueryInterface(*c.iid, &out), c.status);
    EXPECT_EQ(out, c.facet);
    // Gives back the reference that a successful query added; otherwise the count checked after
    // the loop would be too high.
    if (c.status == S_OK) static_cast<IObject*>(d.filter.Get())->Release();
  }
  // One count across the facets: three references held by `d`, one more here.
  EXPECT_EQ(d.properties->AddRef(), 4u);
  EXPECT_EQ(d.password->Release(), 3u);
}

// Holds one filter through two references: the object itself for Filter, and its cipher setup
// facet for key and vector. Each test starts with a new filter that has neither set.
class AesCbcFilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = new CAesCbcFilter();
    void* p = nullptr;
    ASSERT_EQ(filter_->QueryInterface(kIID_ICipherSetup, &p), S_OK);
    setup_.Attach(static_cast<ICipherSetup*>(p));
  }
  CRef<CAesCbcFilter> filter_;
  CRef<ICipherSetup> setup_;
};

TEST_F(AesCbcFilterTest, FilterContractForShortAndUnevenSizes) {
  const Bytes key = RandomBytes(32, 61), iv = RandomBytes(16, 62), cipher = RandomBytes(48, 63);
  ASSERT_EQ(setup_->SetKey(key.data(), 32), S_OK);
  ASSERT_EQ(setup_->SetInitVector(iv.data(), 16), S_OK);
  Bytes data = cipher;
  // No data gives 0. Fewer than 16 bytes give 16, a request for a full block, and leave data and
  // chain alone.
  EXPECT_EQ(filter_->Filter(data.data(), 0), 0u);
  EXPECT_EQ(filter_->Filter(data.data(), 5), 16u);
  EXPECT_EQ(data, cipher);  // nothing changed, chain included (checked below)
  // Of 17 bytes one whole block is decrypted and the odd byte stays as it was, so the next call
  // starts at offset 16. Had the 5-byte call moved the chain, this first block would come out
  // wrong.
  EXPECT_EQ(filter_->Filter(data.data(), 17), 16u);
  EXPECT_EQ(filter_->Filter(data.data() + 16, 32), 32u);
  EXPECT_EQ(data, ReferenceCbcDecrypt(key, iv, cipher));
  EXPECT_EQ(filter_->Init(), S_OK);
}

TEST_F(AesCbcFilterTest, KeyAndVectorSizes) {
  // As long as the largest size tried below, so no size passed in exceeds the buffer.
  const Bytes bytes = RandomBytes(40, 64);
  const std::pair<uint32_t, HRESULT> keySizes[] = {{0, E_INVALIDARG},  {8, E_INVALIDARG},
                                                   {15, E_INVALIDARG}, {16, S_OK},
                                                   {20, E_INVALIDARG}, {24, S_OK},
                                                   {32, S_OK},         {40, E_INVALIDARG}};
  for (const auto& [size, status] : keySizes) EXPECT_EQ(setup_->SetKey(bytes.data(), size), status) << size;
  for (const auto& [size, status] : {std::pair<uint32_t, HRESULT>{0, E_INVALIDARG},
                                     {15, E_INVALIDARG}, {16, S_OK}, {17, E_INVALIDARG}})
    EXPECT_EQ(setup_->SetInitVector(bytes.data(), size), status) << size;
}

TEST_F(AesCbcFilterTest, EveryKeySizeDecryptsAsOpenSsl) {
  for (uint32_t keySize : {16u, 24u, 32u}) {
    const Bytes key = RandomBytes(keySize, 70 + keySize), iv = RandomBytes(16, 71);
    // CBC decryption without padding accepts any whole blocks, so random bytes serve as
    // ciphertext. 33 blocks are four groups of eight and a single one left over.
    const Bytes cipher = RandomBytes(16 * 33, 72);
    // The same filter is given a new key in each round, so a longer key has to replace the shorter
    // one completely.
    ASSERT_EQ(setup_->SetKey(key.data(), keySize), S_OK);
    ASSERT_EQ(setup_->SetInitVector(iv.data(), 16), S_OK);
    Bytes data = cipher;
    EXPECT_EQ(filter_->Filter(data.data(), static_cast<uint32_t>(data.size())), data.size());
    EXPECT_EQ(data, ReferenceCbcDecrypt(key, iv, cipher)) << keySize;
  }
}

TEST_F(AesCbcFilterTest, QueryInterfaceAnswersOnlyTheCipherSetup) {
  void* out = nullptr;
  EXPECT_EQ(filter_->QueryInterface(kIID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, setup_.Get());
  // Drops the reference from the IUnknown query; it may go through `setup_` because both pointers
  // are the same.
  setup_->Release();
  for (const InterfaceId* iid : {&kIID_IBufferFilter, &kIID_IPasswordSink, &kIID_ICoderProperties}) {
    out = nullptr;
    EXPECT_EQ(filter_->QueryInterface(*iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
  }
}

}  // namespace
