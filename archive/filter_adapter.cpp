// Drives an in-place buffer filter over a stream.
#include "archive/filter_adapter.h"

#include <algorithm>
#include <cstring>

#include "archive/stream_helpers.h"

CFilterAdapter::CFilterAdapter(IBufferFilter* filter) : filter_(filter), buffer_(kBufferSize) {}

HRESULT CFilterAdapter::QueryInterface(const InterfaceId& iid, void** out) {
  if (iid == kIID_IUnknown || iid == kIID_IStreamCoder) {
    *out = static_cast<IStreamCoder*>(this);
    AddRef();
    return S_OK;
  }
  if (iid == kIID_IPasswordSink || iid == kIID_ICoderProperties)
    return filter_->QueryInterface(iid, out);
  return E_NOINTERFACE;
}

HRESULT CFilterAdapter::Code(IInputStream* in, IOutputStream* out, const uint64_t* outSize,
                             IProgressSink* progress) {
  RETURN_IF_FAILED(filter_->Init());
  CCoderOutput output(out, progress);
  uint8_t* const buf = buffer_.data();
  uint64_t left = outSize ? *outSize : UINT64_MAX;
  // buf[0, filled) holds input not yet passed on: the 0..15 bytes the filter left
  // unprocessed last time, then new input.
  size_t filled = 0;
  bool inputEnd = false;
  while (left > 0) {
    while (!inputEnd && filled < kBufferSize) {
      uint32_t got = 0;
      RETURN_IF_FAILED(in->Read(buf + filled, static_cast<uint32_t>(kBufferSize - filled), &got));
      inputEnd = got == 0;
      filled += std::min<size_t>(got, kBufferSize - filled);
    }
    // With nothing left the filter returns 0, which ends the run.
    size_t done = filter_->Filter(buf, static_cast<uint32_t>(filled));
    if (done > filled) {
      // Fewer bytes than one block were left at the end of the input: complete the
      // block with zeros and filter it as a whole.
      if (!inputEnd || done > kBufferSize) return S_FALSE;
      std::memset(buf + filled, 0, done - filled);
      filled = done;
      done = filter_->Filter(buf, static_cast<uint32_t>(filled));
      if (done > filled) return S_FALSE;
    }
    if (done == 0) break;
    const size_t pass = static_cast<size_t>(std::min<uint64_t>(done, left));
    RETURN_IF_FAILED(output.Write(buf, pass));
    left -= pass;
    std::memmove(buf, buf + done, filled - done);
    filled -= done;
  }
  return outSize && left != 0 ? S_FALSE : S_OK;
}
