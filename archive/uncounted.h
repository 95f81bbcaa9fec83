// CUncounted: the facet of an object that lives on a stack or inside another
// object that outlasts every user of it, so it counts no references.
#pragma once
#include "base/unknown.h"

// `Interface` is the one facet offered; `iid` its identifier (IUnknown gives it too).
template <class Interface>
class CUncounted : public Interface {
 public:
  explicit CUncounted(const InterfaceId& iid) : iid_(iid) {}
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override {
    if (iid != kIID_IUnknown && iid != iid_) return E_NOINTERFACE;
    *out = static_cast<Interface*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }

 private:
  const InterfaceId& iid_;
};
