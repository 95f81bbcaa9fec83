// CAesDecoder: the AES method decoder (AES-256 CBC with a key derived from the
// password and kept in the process-wide key cache).
#pragma once
#include "base/exceptions.h"
#include "base/interfaces.h"
#include "crypto/aes_cbc_filter.h"
#include "crypto/key_record.h"

class CAesDecoder final : public CRefCounted<IBufferFilter, IPasswordSink, ICoderProperties>,
                          public CThrowingNew {
 public:
  CAesDecoder() = default;

  // IUnknown and IPasswordSink give the IPasswordSink facet, ICoderProperties its
  // own; nothing else (the IBufferFilter facet is what the factory returns).
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;

  // Finds or derives the key, creates the inner filter when there is none, and
  // loads key and vector into it; the chaining value restarts from the vector.
  // E_NOTIMPL while the cycles power is above 24 (SetProperties refused it).
  // Raises CNewException when the derivation, the cache entry or the filter cannot
  // be allocated (the cache lock is released on the way out).
  HRESULT Init() override;
  // The inner filter's Filter; 0 before the first Init.
  uint32_t Filter(uint8_t* data, uint32_t size) override;
  // Makes a new inner filter (releasing any earlier one). Raises CNewException.
  virtual HRESULT CreateFilter();

  // The bytes become the key derivation's password; any length, zero included.
  // Raises CNewException.
  HRESULT SetPassword(const uint8_t* data, uint32_t size) override;
  // Resets to cycles power 12, no salt and a zero vector, then reads the coder
  // properties: E_INVALIDARG when they are cut short, E_NOTIMPL for a cycles power
  // above 24.
  HRESULT SetProperties(const uint8_t* data, uint32_t size) override;

 private:
  ~CAesDecoder() override = default;

  CRef<CAesCbcFilter> filter_;
  uint8_t initVector_[kAesBlockSize] = {};
  KeyRecord record_;
};
