// CLimitedPasswordSource: a password source that passes on a bounded number of
// requests, which bounds the key derivations a folder or a header can cause.
#pragma once
#include <cstdint>

#include "base/exceptions.h"
#include "base/interfaces.h"

// Each AES coder asks for the password once and then derives its key from it, the
// salt and 2^cycles SHA-256 rounds (up to 2^24, most of a second); nothing stops a
// derivation once it runs. Real archives have one AES coder per folder.
class CLimitedPasswordSource final : public CRefCounted<IPasswordSource>, public CThrowingNew {
 public:
  // `inner` is borrowed and may be null (no password). Raises CNewException.
  CLimitedPasswordSource(IPasswordSource* inner, uint32_t limit) : inner_(inner), left_(limit) {}

  // Answers IUnknown only; otherwise E_NOINTERFACE with *out left as it was.
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;
  // The inner source's answer (E_FAIL without one) while requests are left;
  // afterwards E_NOTIMPL: what asks for more is not supported.
  HRESULT GetPassword(BStr* password) override;

  // Allows `limit` more requests, whatever was left.
  void Renew(uint32_t limit) { left_ = limit; }

 private:
  ~CLimitedPasswordSource() override = default;

  IPasswordSource* inner_;
  uint32_t left_;
};
