// A bounded, forward-only view of one packed stream inside the archive window.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/interfaces.h"

// Reads [start, start + size) of the archive. Each Read seeks to its absolute
// position and reads under the folder decoder's lock, so readers on several threads
// never disturb each other's position and the host sees a seek before every read.
// The archive stream is borrowed, not counted: decoders of several folders make
// views of it at once on their own threads, and its owner outlasts them all.
class CPackedStreamView final : public CRefCounted<IInputStream> {
 public:
  CPackedStreamView(IInputStream* archive, uint64_t start, uint64_t size, std::mutex& lock)
      : archive_(archive), start_(start), size_(size), lock_(lock) {}

  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;
  HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) override;
  // Coders only read forward; seeking is not offered.
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;

  // Bytes read so far (read from any thread).
  uint64_t BytesRead() const { return bytesRead_.load(std::memory_order_relaxed); }

 private:
  IInputStream* archive_;
  uint64_t start_;
  uint64_t size_;
  std::mutex& lock_;
  uint64_t position_ = 0;
  std::atomic<uint64_t> bytesRead_{0};
};
