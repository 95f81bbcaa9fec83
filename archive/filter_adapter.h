// CFilterAdapter: the one place that turns an in-place buffer filter (the AES
// method) into a stream coder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/exceptions.h"
#include "base/interfaces.h"

class CFilterAdapter final : public CRefCounted<IStreamCoder>, public CThrowingNew {
 public:
  static constexpr size_t kBufferSize = 0x20000;

  // Takes a reference to `filter`. Raises CNewException.
  explicit CFilterAdapter(IBufferFilter* filter);

  // IPasswordSink and ICoderProperties are the wrapped filter's own facets.
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;

  // Init, then Filter over the buffer until the input is used up, `outSize` bytes
  // are out, or the filter returns 0. Fewer than `outSize` bytes is S_FALSE.
  HRESULT Code(IInputStream* in, IOutputStream* out, const uint64_t* outSize,
               IProgressSink* progress) override;

 private:
  CRef<IBufferFilter> filter_;
  std::vector<uint8_t> buffer_;
};
