// CPasswordProvider: hands the host's password to the archive reader and the
// folder decoder.
#pragma once
#include "base/exceptions.h"
#include "base/interfaces.h"

class CPasswordProvider final : public CRefCounted<IPasswordSource>, public CThrowingNew {
 public:
  // Copies `password` up to its terminator; null or empty means no password.
  // Raises CNewException.
  explicit CPasswordProvider(const char16_t* password);

  // Answers IUnknown only; otherwise E_NOINTERFACE with *out left as it was.
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;
  // E_FAIL without a password. Otherwise S_OK, storing a fresh copy through
  // `password` when it is not null; E_OUTOFMEMORY when that copy cannot be made.
  HRESULT GetPassword(BStr* password) override;

 private:
  ~CPasswordProvider() override;

  bool passwordGiven_;
  char16_t* text_;  // own copy; the empty string when no password was given
};
