// The bounded in-memory pipe between a worker coder and its consumer.
#include "archive/stream_pipe.h"

#include <algorithm>
#include <cstring>

// Passes bytes between two threads through a fixed-size ring. Write and Read move what fits or
// what is held, sleep on changed_ when they can move nothing, and wake the other side afterwards.
// The two close calls set flags that the waits test, and the end objects only forward to the pipe.
CStreamPipe::CStreamPipe(size_t capacity) : ring_(capacity), writeEnd_(*this), readEnd_(*this) {}

HRESULT CStreamPipe::Write(const uint8_t* data, size_t size, size_t* written) {
  *written = 0;
  std::unique_lock<std::mutex> hold(mutex_);
  // The condition is tested under mutex_ before sleeping and after each wake-up, so a CloseRead
  // that came earlier is not missed.
  changed_.wait(hold, [&] { return readClosed_ || count_ < ring_.size(); });
  if (readClosed_) return kReaderGone;
  // Copy as much as fits, in at most two runs around the ring's end.
  size_t n = std::min(size, ring_.size() - count_);
  *written = n;
  // In a ring of 8 with head_ 6 and count_ 1, tail is 7: four bytes go in as one at 7, then three
  // at 0.
  size_t tail = (head_ + count_) % ring_.size();
  while (n > 0) {
    const size_t run = std::min(n, ring_.size() - tail);
    std::memcpy(ring_.data() + tail, data, run);
    data += run;
    count_ += run;
    n -= run;
    tail = 0;
  }
  changed_.notify_all();
  return S_OK;
}

void CStreamPipe::CloseWrite(HRESULT status) {
  std::lock_guard<std::mutex> hold(mutex_);
  writeClosed_ = true;
  writeStatus_ = status;
  changed_.notify_all();
}

HRESULT CStreamPipe::Read(uint8_t* data, size_t size, size_t* got) {
  *got = 0;
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [&] { return count_ > 0 || writeClosed_; });
  // A failed producer ends the stream at once, bytes still held or not.
  if (writeClosed_ && writeStatus_ != S_OK) return writeStatus_;
  // After CloseWrite(S_OK) the bytes still held are handed out first; an empty ring then gives 0,
  // the end.
  size_t n = std::min(size, count_);
  *got = n;
  while (n > 0) {
    const size_t run = std::min(n, ring_.size() - head_);
    std::memcpy(data, ring_.data() + head_, run);
    data += run;
    head_ = (head_ + run) % ring_.size();
    count_ -= run;
    n -= run;
  }
  changed_.notify_all();
  return S_OK;
}

void CStreamPipe::CloseRead() {
  std::lock_guard<std::mutex> hold(mutex_);
  readClosed_ = true;
  changed_.notify_all();
}

CStreamPipe::CWriteEnd::CWriteEnd(CStreamPipe& pipe) : CUncounted(kIID_IOutputStream), pipe_(pipe) {}

HRESULT CStreamPipe::CWriteEnd::Write(const void* data, uint32_t size, uint32_t* processedSize) {
  size_t written = 0;
  // A partial count comes back with S_OK, so callers must loop as WriteAll does.
  const HRESULT status = pipe_.Write(static_cast<const uint8_t*>(data), size, &written);
  if (processedSize) *processedSize = static_cast<uint32_t>(written);
  return status;
}

CStreamPipe::CReadEnd::CReadEnd(CStreamPipe& pipe) : CUncounted(kIID_IInputStream), pipe_(pipe) {}

HRESULT CStreamPipe::CReadEnd::Read(void* data, uint32_t size, uint32_t* processedSize) {
  size_t got = 0;
  const HRESULT status = pipe_.Read(static_cast<uint8_t*>(data), size, &got);
  if (processedSize) *processedSize = static_cast<uint32_t>(got);
  return status;
}

HRESULT CStreamPipe::CReadEnd::Seek(int64_t, uint32_t, uint64_t*) { return E_NOTIMPL; }
