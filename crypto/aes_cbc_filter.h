// CAesCbcFilter: AES CBC decryption in place, as a buffer filter with a cipher setup.
#pragma once
#include "base/exceptions.h"
#include "base/interfaces.h"
#include "crypto/aes.h"

class CAesCbcFilter final : public CRefCounted<IBufferFilter, ICipherSetup>, public CThrowingNew {
 public:
  // `decrypt` is replaceable for tests only. Raises CNewException.
  explicit CAesCbcFilter(AesCbcDecryptFn decrypt = SelectedAesCbcDecrypt());

  // IUnknown and ICipherSetup give the ICipherSetup facet.
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;

  HRESULT Init() override;
  // 0 bytes: 0. 1 to 15 bytes: 16, nothing changed. Otherwise decrypts the whole
  // blocks in place, carrying the chaining value on, and returns their length.
  uint32_t Filter(uint8_t* data, uint32_t size) override;

  // 16, 24 or 32 bytes, else E_INVALIDARG.
  HRESULT SetKey(const uint8_t* data, uint32_t size) override;
  // Exactly 16 bytes, else E_INVALIDARG.
  HRESULT SetInitVector(const uint8_t* data, uint32_t size) override;

 private:
  ~CAesCbcFilter() override;

  AesCbcDecryptFn decrypt_;
  void* stateBlock_;     // the allocation that holds the aligned state
  AesCbcState* state_;   // inside stateBlock_, on a 16-byte boundary
};
