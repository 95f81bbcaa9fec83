// The AES CBC filter.
#include "crypto/aes_cbc_filter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t kZeroKey[32] = {};

}  // namespace

// malloc promises only 8-byte alignment on the 32-bit target, so the state is
// placed by hand on the next 16-byte boundary of a slightly larger block.
CAesCbcFilter::CAesCbcFilter(AesCbcDecryptFn decrypt)
    : decrypt_(decrypt), stateBlock_(AllocOrThrow(sizeof(AesCbcState) + alignof(AesCbcState))) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(stateBlock_);
  const uintptr_t aligned = (at + alignof(AesCbcState) - 1) & ~uintptr_t{alignof(AesCbcState) - 1};
  state_ = new (reinterpret_cast<void*>(aligned)) AesCbcState();
  // A defined schedule even before SetKey, so Filter never reads garbage.
  AesSetDecryptionKey(state_, kZeroKey, sizeof kZeroKey);
}

CAesCbcFilter::~CAesCbcFilter() { std::free(stateBlock_); }

HRESULT CAesCbcFilter::QueryInterface(const InterfaceId& iid, void** out) {
  if (iid != kIID_IUnknown && iid != kIID_ICipherSetup) return E_NOINTERFACE;
  *out = static_cast<ICipherSetup*>(this);
  AddRef();
  return S_OK;
}

HRESULT CAesCbcFilter::Init() { return S_OK; }

uint32_t CAesCbcFilter::Filter(uint8_t* data, uint32_t size) {
  if (size == 0) return 0;
  if (size < kAesBlockSize) return kAesBlockSize;
  const uint32_t blocks = size / kAesBlockSize;
  decrypt_(state_, data, blocks);
  return blocks * kAesBlockSize;
}

HRESULT CAesCbcFilter::SetKey(const uint8_t* data, uint32_t size) {
  if (size != 16 && size != 24 && size != 32) return E_INVALIDARG;
  AesSetDecryptionKey(state_, data, size);
  return S_OK;
}

HRESULT CAesCbcFilter::SetInitVector(const uint8_t* data, uint32_t size) {
  if (size != kAesBlockSize) return E_INVALIDARG;
  std::memcpy(state_->chain, data, kAesBlockSize);
  return S_OK;
}
