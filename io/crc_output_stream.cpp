// The CRC-32 stage in front of a file.
#include "io/crc_output_stream.h"

HRESULT CCrcOutputStream::QueryInterface(const InterfaceId& iid, void** out) {
  if (iid != kIID_IUnknown) return E_NOINTERFACE;
  *out = static_cast<IOutputStream*>(this);
  AddRef();
  return S_OK;
}

HRESULT CCrcOutputStream::Write(const void* data, uint32_t size, uint32_t* processedSize) {
  uint32_t accepted = size;
  HRESULT status = S_OK;
  if (stream_) {
    accepted = 0;  // an inner stream need not report a count when it fails
    status = stream_->Write(data, size, &accepted);
  }
  crc_ = Crc32Update(crc_, data, accepted);
  if (processedSize) *processedSize = accepted;
  return status;
}
