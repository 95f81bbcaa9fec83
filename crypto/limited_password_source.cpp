// The password source with a bounded number of requests.
#include "crypto/limited_password_source.h"

HRESULT CLimitedPasswordSource::QueryInterface(const InterfaceId& iid, void** out) {
  if (iid != kIID_IUnknown) return E_NOINTERFACE;
  *out = this;
  AddRef();
  return S_OK;
}

HRESULT CLimitedPasswordSource::GetPassword(BStr* password) {
  if (left_ == 0) return E_NOTIMPL;
  --left_;
  if (inner_ == nullptr) return E_FAIL;
  return inner_->GetPassword(password);
}
