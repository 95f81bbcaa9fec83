// CDecodeProgress: the folder decoder's progress, passed on to the host.
#include "api/decode_progress.h"

HRESULT CDecodeProgress::QueryInterface(const InterfaceId& iid, void** out) {
  if (iid != kIID_IUnknown) return E_NOINTERFACE;
  *out = static_cast<IProgressSink*>(this);
  AddRef();
  return S_OK;
}

HRESULT CDecodeProgress::ReportProgress(const uint64_t* /*packed*/, const uint64_t* unpacked) {
  if (host_ != nullptr && unpacked != nullptr && host_->ReportCompleted(*unpacked)) return E_ABORT;
  return S_OK;
}
