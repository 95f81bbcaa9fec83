// The archive source stream.
#include "io/archive_source_stream.h"

#include "io/file_pointer.h"

// Maps window-relative reads and seeks onto the host's file handle. Create places the pointer at
// the window start, Seek converts each target to an absolute position and back, and Read clamps to
// the window from position_ before it calls ReadFile. The handle's pointer and position_ must move
// together: other code moving the pointer between calls would make reads come from the wrong
// place.
CArchiveSourceStream::CArchiveSourceStream(HANDLE file, uint64_t windowStart, uint64_t windowSize,
                                           IArchiveReadObserver* observer)
    : file_(file), windowStart_(windowStart), windowSize_(windowSize), observer_(observer) {}

CArchiveSourceStream* CArchiveSourceStream::Create(HANDLE file, uint64_t windowStart,
                                                   uint64_t windowSize,
                                                   IArchiveReadObserver* observer) {
  CArchiveSourceStream* stream = new CArchiveSourceStream(file, windowStart, windowSize, observer);
  uint64_t ignored;
  // Where the pointer stayed is not the window: nothing is read until a seek lands.
  if (!MoveFilePointer(file, windowStart, FILE_BEGIN, &ignored)) stream->position_ = UINT64_MAX;
  if (observer) observer->OnStart();
  return stream;
}

HRESULT CArchiveSourceStream::QueryInterface(const InterfaceId& iid, void** out) {
  if (iid == kIID_IUnknown || iid == kIID_IInputStream) {
    *out = static_cast<IInputStream*>(this);
  } else if (iid == kIID_IStreamLength) {
    *out = static_cast<IStreamLength*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

HRESULT CArchiveSourceStream::Read(void* data, uint32_t size, uint32_t* processedSize) {
  // The host's bytes after the window are not the archive's.
  const uint64_t left = position_ < windowSize_ ? windowSize_ - position_ : 0;
  // With a window of 100 bytes and position 90, a request for 32 shrinks to 10. The cast loses
  // nothing, because left is below a 32-bit size here.
  if (size > left) size = static_cast<uint32_t>(left);
  DWORD bytesRead = 0;
  if (!ReadFile(file_, data, size, &bytesRead, nullptr)) return E_FAIL;
  position_ += bytesRead;
  if (observer_) observer_->OnRead(data, bytesRead);
  if (processedSize) *processedSize = bytesRead;
  return S_OK;
}

HRESULT CArchiveSourceStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  // Sums wrap around in 64 bits; the system refuses a target before the file's start.
  uint64_t distance;
  DWORD method = FILE_BEGIN;
  switch (origin) {
    case kSeekSet: distance = windowStart_ + static_cast<uint64_t>(offset); break;
    case kSeekCurrent: distance = static_cast<uint64_t>(offset); method = FILE_CURRENT; break;
    // For a window of 500 bytes starting at 1000, offset -22 gives 1478 in the file, reported as
    // position 478.
    case kSeekEnd: distance = windowStart_ + windowSize_ + static_cast<uint64_t>(offset); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  uint64_t absolute;
  if (!MoveFilePointer(file_, distance, method, &absolute)) return E_FAIL;
  // A target before the window wraps to a huge value here, which makes Read clamp to 0 bytes.
  const uint64_t position = absolute - windowStart_;
  position_ = position;
  if (newPosition) *newPosition = position;
  if (observer_) observer_->OnSeek(static_cast<uint32_t>(position));
  return S_OK;
}

HRESULT CArchiveSourceStream::GetSize(uint64_t* size) {
  *size = windowSize_;
  return S_OK;
}
