// The AES method decoder and its factory.
#include "crypto/aes_decoder.h"

#include <cstring>

#include "crypto/aes_decoder_factory.h"
#include "crypto/key_cache.h"

IBufferFilter* CreateAesDecoder() { return new CAesDecoder(); }

HRESULT CAesDecoder::QueryInterface(const InterfaceId& iid, void** out) {
  if (iid == kIID_IUnknown || iid == kIID_IPasswordSink) {
    *out = static_cast<IPasswordSink*>(this);
  } else if (iid == kIID_ICoderProperties) {
    *out = static_cast<ICoderProperties*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT CAesDecoder::Init() {
  // Only after a refused SetProperties; deriving would take practically forever.
  if (record_.cyclesPower > kMaxCyclesPower) return E_NOTIMPL;
  ProcessKeyCache().FindOrDerive(record_);
  if (!filter_) RETURN_IF_FAILED(CreateFilter());
  void* setupFacet = nullptr;
  RETURN_IF_FAILED(filter_->QueryInterface(kIID_ICipherSetup, &setupFacet));
  CRef<ICipherSetup> setup;
  setup.Attach(static_cast<ICipherSetup*>(setupFacet));
  RETURN_IF_FAILED(setup->SetKey(record_.key, kAesKeySize));
  return setup->SetInitVector(initVector_, kAesBlockSize);
}

uint32_t CAesDecoder::Filter(uint8_t* data, uint32_t size) {
  return filter_ ? filter_->Filter(data, size) : 0;
}

HRESULT CAesDecoder::CreateFilter() {
  filter_ = new CAesCbcFilter();
  return S_OK;
}

HRESULT CAesDecoder::SetPassword(const uint8_t* data, uint32_t size) {
  record_.password.Assign(data, size);
  return S_OK;
}

// Byte 0: bits 0-5 cycles power, bit 6 adds 1 to the vector size, bit 7 adds 1 to
// the salt size. Byte 1 (present when bit 6 or 7 is set): low nibble vector size,
// high nibble salt size. Then the salt, then the vector; extra bytes are ignored.
HRESULT CAesDecoder::SetProperties(const uint8_t* data, uint32_t size) {
  record_.cyclesPower = kDefaultCyclesPower;
  record_.saltSize = 0;
  std::memset(record_.salt, 0, sizeof record_.salt);
  std::memset(initVector_, 0, sizeof initVector_);
  if (size == 0) return S_OK;

  const uint8_t head = data[0];
  record_.cyclesPower = head & 0x3F;
  if (head & 0xC0) {
    if (size < 2) return E_INVALIDARG;
    const uint32_t saltSize = (head >> 7) + (data[1] >> 4);
    const uint32_t vectorSize = ((head >> 6) & 1) + (data[1] & 0x0F);
    if (size < 2 + saltSize + vectorSize) return E_INVALIDARG;
    record_.saltSize = saltSize;
    std::memcpy(record_.salt, data + 2, saltSize);
    std::memcpy(initVector_, data + 2 + saltSize, vectorSize);
  }
  return record_.cyclesPower <= kMaxCyclesPower ? S_OK : E_NOTIMPL;
}
