// A bounded in-memory pipe that joins a coder on a worker thread to the coder that
// reads its output. Either side can close it, so neither can be left blocked.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "archive/uncounted.h"
#include "base/interfaces.h"

class CStreamPipe {
 public:
  explicit CStreamPipe(size_t capacity);
  CStreamPipe(const CStreamPipe&) = delete;
  CStreamPipe& operator=(const CStreamPipe&) = delete;

  // Writer side. Blocks while the pipe is full; fails once the reader has closed.
  HRESULT Write(const uint8_t* data, size_t size, size_t* written);
  // No more bytes will come; a failing `status` reaches the reader at once.
  void CloseWrite(HRESULT status);

  // Reader side. Blocks while the pipe is empty and open; 0 bytes with S_OK is the end.
  HRESULT Read(uint8_t* data, size_t size, size_t* got);
  // The reader wants nothing more; a blocked or later Write fails.
  void CloseRead();

  // The status a Write returns once the reader has gone.
  static constexpr HRESULT kReaderGone = E_ABORT;

  // The two ends as the stream interfaces. They hold no reference to the pipe: the
  // pipe outlives every coder that uses them.
  IOutputStream* WriteEnd() { return &writeEnd_; }
  IInputStream* ReadEnd() { return &readEnd_; }

 private:
  class CWriteEnd final : public CUncounted<IOutputStream> {
   public:
    explicit CWriteEnd(CStreamPipe& pipe);
    HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override;

   private:
    CStreamPipe& pipe_;
  };
  class CReadEnd final : public CUncounted<IInputStream> {
   public:
    explicit CReadEnd(CStreamPipe& pipe);
    HRESULT Read(void* data, uint32_t size, uint32_t* processedSize) override;
    HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;

   private:
    CStreamPipe& pipe_;
  };

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> ring_;
  size_t head_ = 0;   // next byte to read
  size_t count_ = 0;  // bytes held
  bool writeClosed_ = false;
  HRESULT writeStatus_ = S_OK;
  bool readClosed_ = false;
  CWriteEnd writeEnd_;
  CReadEnd readEnd_;
};
