// The password provider.
#include "crypto/password_provider.h"

#include <cstdlib>
#include <cstring>

// Keeps a private, terminated copy of the password until the object is destroyed, and GetPassword
// makes a new string from it on each call. Null or empty input still allocates one terminator, so
// passwordGiven_ alone marks the absence of a password.
CPasswordProvider::CPasswordProvider(const char16_t* password)
    : passwordGiven_(password != nullptr && password[0] != 0) {
  size_t length = 0;
  if (passwordGiven_)
    while (password[length] != 0) ++length;
  text_ = static_cast<char16_t*>(AllocOrThrow((length + 1) * sizeof(char16_t)));
  if (length) std::memcpy(text_, password, length * sizeof(char16_t));
  text_[length] = 0;
}

CPasswordProvider::~CPasswordProvider() { std::free(text_); }

HRESULT CPasswordProvider::QueryInterface(const InterfaceId& iid, void** out) {
  if (iid != kIID_IUnknown) return E_NOINTERFACE;
  *out = this;
  AddRef();
  return S_OK;
}

HRESULT CPasswordProvider::GetPassword(BStr* password) {
  if (!passwordGiven_) return E_FAIL;
  // With a null pointer the call only asks whether there is a password.
  if (password == nullptr) return S_OK;
  const BStr copy = AllocPlatformString(text_);
  if (copy == nullptr) return E_OUTOFMEMORY;
  *password = copy;
  return S_OK;
}
