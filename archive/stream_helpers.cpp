// Small loops over the stream interfaces.
#include "archive/stream_helpers.h"

#include <algorithm>

namespace {
// Keeps each call's count within the interfaces' 32-bit sizes.
constexpr size_t kMaxCall = 1u << 30;
}  // namespace

HRESULT ReadUpTo(IInputStream* stream, uint8_t* data, size_t size, size_t* got) {
  size_t done = 0;
  while (done < size) {
    uint32_t n = 0;
    const HRESULT status =
        stream->Read(data + done, static_cast<uint32_t>(std::min(size - done, kMaxCall)), &n);
    // Any status but S_OK, S_FALSE included, goes straight back and leaves *got unset.
    if (status != S_OK) return status;
    // The end of the stream is a success with a short count, which the caller must compare with
    // the size it asked for.
    if (n == 0) break;
    done += n;
  }
  *got = done;
  return S_OK;
}

HRESULT WriteAll(IOutputStream* stream, const uint8_t* data, size_t size) {
  while (size > 0) {
    uint32_t n = 0;
    const uint32_t chunk = static_cast<uint32_t>(std::min(size, kMaxCall));
    RETURN_IF_FAILED(stream->Write(data, chunk, &n));
    // A count above chunk would make size wrap and run data past its end.
    if (n == 0 || n > chunk) return E_FAIL;
    data += n;
    size -= n;
  }
  return S_OK;
}

HRESULT GetStreamLength(IInputStream* stream, uint64_t* length) {
  IStreamLength* sized = nullptr;
  if (stream->QueryInterface(kIID_IStreamLength, reinterpret_cast<void**>(&sized)) == S_OK &&
      sized != nullptr) {
    CRef<IStreamLength> hold;
    // Takes over the reference QueryInterface handed out, so it is released after GetSize has
    // returned.
    hold.Attach(sized);
    return sized->GetSize(length);
  }
  return stream->Seek(0, kSeekEnd, length);
}

HRESULT CMemoryOutputStream::QueryInterface(const InterfaceId& iid, void** out) {
  if (iid == kIID_IUnknown || iid == kIID_IOutputStream) {
    *out = static_cast<IOutputStream*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT CMemoryOutputStream::Write(const void* data, uint32_t size, uint32_t* processedSize) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // Takes the whole chunk each time, so WriteAll needs no second pass for it.
  bytes_.insert(bytes_.end(), p, p + size);
  if (processedSize) *processedSize = size;
  return S_OK;
}

HRESULT CCoderOutput::Write(const uint8_t* data, size_t size) {
  if (size == 0) return S_OK;
  RETURN_IF_FAILED(WriteAll(out_, data, size));
  // Added only once WriteAll has delivered everything. A failing progress status is then returned
  // like a failed write, although the bytes are already out.
  total_ += size;
  return progress_ ? progress_->ReportProgress(nullptr, &total_) : S_OK;
}
