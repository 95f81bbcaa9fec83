// CArchiveSourceStream: the seekable input stream over the archive's window inside
// the host's file, showing every read and seek to the host's observer.
#pragma once
#include <windows.h>

#include <cstdint>

#include "api/host_interfaces.h"
#include "base/exceptions.h"
#include "base/interfaces.h"

class CArchiveSourceStream final : public CRefCounted<IInputStream, IStreamLength>,
                                   public CThrowingNew {
 public:
  // Moves the handle's file pointer to `windowStart` (when the system refuses, reads
  // give 0 bytes until a seek succeeds) and calls the observer's OnStart once. The
  // stream starts with no reference; the caller takes the first. The handle and the
  // observer (which may be null) are borrowed. Raises CNewException.
  static CArchiveSourceStream* Create(HANDLE file, uint64_t windowStart, uint64_t windowSize,
                                      IArchiveReadObserver* observer);

  // IUnknown and IInputStream give the primary view, IStreamLength the other one.
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;

  // One ReadFile at the handle's position of `size` bytes, or of fewer: no read
  // leaves the window, so at its end or outside it a read gives 0 bytes.
  HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) override;
  // Positions count from the window start; a target outside the window is accepted
  // as long as the system accepts it (reads there give nothing). Origins above 2
  // give STG_E_INVALIDFUNCTION.
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  // The window size, whatever the position.
  HRESULT GetSize(uint64_t* size) override;

 private:
  CArchiveSourceStream(HANDLE file, uint64_t windowStart, uint64_t windowSize,
                       IArchiveReadObserver* observer);
  ~CArchiveSourceStream() override = default;

  HANDLE file_;  // the host's; its file pointer is the stream's position
  uint64_t windowStart_;
  uint64_t windowSize_;
  IArchiveReadObserver* observer_;
  // The handle's position from the window start, as this stream moved it; before
  // the window it wraps to a value beyond it.
  uint64_t position_ = 0;
};
