// COutputHandoff: a folder decoded beside its writer. The decoder runs on a worker
// thread and its output reaches the writer, on the caller's thread, in blocks
// through a short queue; or, with one thread, both run on the caller's thread with
// the same blocks.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/uncounted.h"
#include "base/interfaces.h"

class COutputHandoff {
 public:
  // The writer gets the output in blocks of this size (the last one shorter) and
  // progress is reported after each: large enough that a block costs the writer
  // few calls, small enough that the bar moves.
  static constexpr size_t kBlockBytes = 1u << 20;
  // Blocks in flight: the decoder runs at most this far ahead of the writer.
  static constexpr size_t kBlocksAhead = 4;

  // Decodes everything into `out` and returns its status. REQUIRES: throws nothing
  // (the folder decoder turns every exception into a status).
  using DecodeFn = std::function<HRESULT(IOutputStream* out)>;

  COutputHandoff() : sink_(*this) {}
  ~COutputHandoff() { Cancel(); }
  COutputHandoff(const COutputHandoff&) = delete;
  COutputHandoff& operator=(const COutputHandoff&) = delete;

  // Starts `decode` on a worker thread when `beside`, which then waits whenever
  // kBlocksAhead blocks wait for the writer; else it runs within Deliver. Without
  // a thread to be had it runs within Deliver as well. E_OUTOFMEMORY when the
  // blocks cannot be had. REQUIRES: not started since the last Deliver or Cancel.
  HRESULT Start(DecodeFn decode, bool beside);

  // Hands the output to `out` block by block, each after the one before was taken
  // whole, and after each reports the bytes `out` has taken so far to `progress`
  // (may be null). Every byte decoded before a failure of the decoder is handed
  // over, as it would be without blocks, then its status. The first failure of `out`
  // or `progress` stops the decoder and is the result; otherwise the decoder's.
  // Returns once no worker runs.
  HRESULT Deliver(IOutputStream* out, IProgressSink* progress);

  // Stops the decoder at its next block and waits for it; nothing is handed over.
  void Cancel();

 private:
  // The decoder's output: fills the block after the queued ones.
  class CBlockSink final : public CUncounted<IOutputStream> {
   public:
    explicit CBlockSink(COutputHandoff& owner) : CUncounted(kIID_IOutputStream), owner_(owner) {}
    HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override;

   private:
    COutputHandoff& owner_;
  };

  // Decoder side: the block being filled is complete; hands it over (the worker
  // waits for room). false once the writer has gone.
  bool Publish();
  // The decoder ended with `status`.
  void Finish(HRESULT status);
  // Writer side: one block to `out`, then the progress report.
  HRESULT Take(const uint8_t* block, size_t size, IOutputStream* out, IProgressSink* progress);

  DecodeFn decode_;
  CBlockSink sink_;
  std::thread worker_;
  bool beside_ = false;
  // Inline, Publish writes at once through these.
  IOutputStream* inlineOut_ = nullptr;
  IProgressSink* inlineProgress_ = nullptr;
  HRESULT inlineStatus_ = S_OK;
  uint64_t taken_ = 0;  // bytes the writer has taken

  std::mutex mutex_;
  std::condition_variable changed_;
  // A ring: blocks [head_, head_ + queued_) wait for the writer (the one at head_
  // stays queued while the writer takes it), fill_ is the decoder's; sizes_ are
  // the queued blocks' lengths.
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;  // kBlockBytes each
  std::vector<size_t> sizes_;
  size_t head_ = 0;
  size_t queued_ = 0;
  size_t fill_ = 0;     // the decoder's alone
  size_t filling_ = 0;  // bytes in blocks_[fill_]; the decoder's alone
  bool finished_ = false;
  HRESULT decodeStatus_ = S_OK;
  bool writerGone_ = false;
};
