// The worker pool that decodes independent blocks (bzip2's and LZMA2's) for a
// decoder that takes them back in order, within the process's memory budget.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "base/memory_budget.h"
#include "codec/block_runner.h"

class BlockPipeline final : public BlockRunner {
 public:
  // More workers gain little against the calling thread's share (framing, run
  // expansion, CRCs, output) and each costs two blocks of a 32-bit address space.
  static constexpr uint32_t kMaxThreads = 8;
  // Blocks in flight per worker, so that workers finishing out of order find the
  // next block queued while the calling thread still waits for the oldest.
  static constexpr size_t kSlotsPerThread = 2;

  // Slots for kSlotsPerThread jobs per worker of `threads` (capped at kMaxThreads),
  // as many as `budget` has room for when each job holds at most `jobBytes` (the
  // first is the one the calling thread would decode anyway, outside the budget);
  // jobBytes 0: the jobs take their memory from the budget themselves. The share
  // is held until the destructor. Workers start with the jobs, at most one per
  // slot, and are joined by the destructor.
  BlockPipeline(uint32_t threads, size_t jobBytes, MemoryBudget& budget = ProcessMemoryBudget());
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  size_t Slots() const override { return ring_.size(); }
  void Start(BlockJob& job) override;
  bool IsDone(BlockJob& job) override;
  void Wait(BlockJob& job) override;
  void Discard() override;
  MemoryBudget& Budget() override { return slotMemory_.Budget(); }

 private:
  struct Entry {
    BlockJob* job = nullptr;
    bool done = false;
  };

  bool StartWorker();
  void Work();
  void Finish(Entry* e);

  MemoryTicket slotMemory_;
  uint32_t threads_;
  // [front_, front_ + count_) started, oldest first; the first taken_ of them
  // have been taken by a worker.
  std::vector<Entry> ring_;
  size_t front_ = 0, count_ = 0, taken_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::vector<std::thread> workers_;  // touched by the owner's thread only
};
