// A bounded view of one packed stream, read under the folder decoder's lock.
#include "archive/packed_stream_view.h"

#include <algorithm>

// Serves one byte range of a shared archive stream as a stream of its own. Read keeps position_
// outside the lock, so one view takes one reading thread at a time, while bytesRead_ mirrors it
// for others.
HRESULT CPackedStreamView::QueryInterface(const InterfaceId& iid, void** out) {
  if (iid == kIID_IUnknown || iid == kIID_IInputStream) {
    *out = static_cast<IInputStream*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

HRESULT CPackedStreamView::Read(void* data, uint32_t size, uint32_t* processedSize) {
  if (processedSize) *processedSize = 0;
  const uint64_t left = size_ - position_;
  // With size_ 100 and position_ 90, a request for 64 becomes 10.
  const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(size, left));
  if (want == 0) return S_OK;
  if (start_ + position_ > static_cast<uint64_t>(INT64_MAX)) return S_FALSE;
  uint32_t got = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    RETURN_IF_FAILED(archive_->Seek(static_cast<int64_t>(start_ + position_), kSeekSet, nullptr));
    RETURN_IF_FAILED(archive_->Read(data, want, &got));
  }
  // Keeps position_ from passing size_, so left cannot wrap.
  got = std::min(got, want);
  position_ += got;
  bytesRead_.store(position_, std::memory_order_relaxed);
  if (processedSize) *processedSize = got;
  return S_OK;
}

HRESULT CPackedStreamView::Seek(int64_t, uint32_t, uint64_t*) { return E_NOTIMPL; }
