// COutputHandoff: a folder decoded beside its writer. The decoder runs on a worker
// thread and its output reaches the writer, on the caller's thread, in blocks
// through a bounded queue; or, with one thread, both run on the caller's thread
// with the same blocks.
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
#include "base/memory_budget.h"

class COutputHandoff {
 public:
  // The writer gets the output in blocks of this size (the last one shorter) and
  // progress is reported after each: large enough that a block costs the writer
  // few calls, small enough that the bar moves.
  static constexpr size_t kBlockBytes = 1u << 20;
  // Blocks a decoder beside the writer may fill ahead of it: the first is the one
  // a decoder on the caller's thread would use too; every other is held against
  // the memory budget while it exists, and made only when the budget has room.
  // Before the writer comes (a folder decoded ahead while earlier ones are
  // written, or the first one during the passes) up to kMostBlocks; once it
  // takes them, no more than kBlocksBesideWriter are made: enough to carry the
  // decoder through a run of small files, whose calls keep the writer as long as
  // several blocks of decoding take (with 4, a solid archive of 3,000 real files
  // took 8% longer), and no more, since each fresh block costs the system its
  // pages.
  static constexpr size_t kMostBlocks = 32;
  static constexpr size_t kBlocksBesideWriter = 16;

  // Decodes everything into `out` and returns its status. REQUIRES: throws nothing
  // (the folder decoder turns every exception into a status).
  using DecodeFn = std::function<HRESULT(IOutputStream* out)>;

  explicit COutputHandoff(MemoryBudget& budget = ProcessMemoryBudget()) : sink_(*this), memory_(budget) {}
  ~COutputHandoff() { Cancel(); }
  COutputHandoff(const COutputHandoff&) = delete;
  COutputHandoff& operator=(const COutputHandoff&) = delete;

  // Holds `bytes` of the budget for what the decoder itself will allocate (its
  // windows), until Deliver or Cancel; false (nothing held) without room. Called
  // before Start, for a decoder that runs beside another folder's.
  bool HoldForDecoder(uint64_t bytes) { return memory_.Add(bytes); }

  // Starts `decode` on a worker thread when `beside`, which then waits whenever
  // it has no block to fill; else it runs within Deliver. Without a thread to be
  // had it runs within Deliver as well. E_OUTOFMEMORY when the first block cannot
  // be had. REQUIRES: called once per handoff (Deliver and Cancel leave it spent).
  HRESULT Start(DecodeFn decode, bool beside);

  // Hands the output to `out` block by block, each after the one before was taken
  // whole, and after each reports the bytes `out` has taken so far to `progress`
  // (may be null). Every byte decoded before a failure of the decoder is handed
  // over, as it would be without blocks, then its status. The first failure of `out`
  // or `progress` stops the decoder and is the result; otherwise the decoder's.
  // Returns once no worker runs, its blocks and held memory given back.
  HRESULT Deliver(IOutputStream* out, IProgressSink* progress);

  // Stops the decoder at its next block and waits for it; nothing is handed over,
  // the blocks and held memory are given back.
  void Cancel();

 private:
  using Block = std::unique_ptr<uint8_t[]>;
  struct Queued {
    Block data;
    size_t size = 0;
  };

  // The decoder's output: fills the decoder's block.
  class CBlockSink final : public CUncounted<IOutputStream> {
   public:
    explicit CBlockSink(COutputHandoff& owner) : CUncounted(kIID_IOutputStream), owner_(owner) {}
    HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override;

   private:
    COutputHandoff& owner_;
  };

  // Decoder side: the block being filled is complete; hands it over and gets the
  // next (waiting for one the writer gave back, unless a new one can be had).
  // false once the writer has gone.
  bool Publish();
  // A new block for the decoder, when the budget has room. Holds the lock.
  bool GrowLocked();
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

  Block filling_;       // the decoder's
  size_t filled_ = 0;   // bytes in filling_; the decoder's alone

  std::mutex mutex_;
  std::condition_variable changed_;
  MemoryTicket memory_;  // the blocks beyond the first, and HoldForDecoder's bytes
  size_t blocks_ = 0;    // blocks made: filling_, the queued ones and the spare ones
  bool cannotGrow_ = false;
  bool delivering_ = false;  // the writer takes the blocks
  // A ring of kMostBlocks entries: [head_, head_ + queued_) wait for the writer
  // (the one at head_ stays queued while the writer takes it).
  std::vector<Queued> ring_;
  size_t head_ = 0;
  size_t queued_ = 0;
  std::vector<Block> spare_;  // taken by the writer, for the decoder to fill again
  bool finished_ = false;
  HRESULT decodeStatus_ = S_OK;
  bool writerGone_ = false;
};
