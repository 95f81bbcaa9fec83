// The worker pool that decodes independent blocks (bzip2's today) for a decoder
// that takes them back in order, within one memory budget.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/block_runner.h"

class BlockPipeline final : public BlockRunner {
 public:
  // More workers gain little against the calling thread's share (framing, run
  // expansion, CRCs, output) and each costs two blocks of a 32-bit address space.
  static constexpr uint32_t kMaxThreads = 8;
  // Blocks in flight per worker, so that workers finishing out of order find the
  // next block queued while the calling thread still waits for the oldest.
  static constexpr size_t kSlotsPerThread = 2;
  // All the blocks in flight of one decoder may hold at most this much (a 32-bit
  // process shares its 2 GiB with the host and the rest of the folder).
  static constexpr size_t kMemoryBudget = size_t{256} << 20;

  // The blocks a pipeline of `threads` workers may keep in flight when each holds
  // at most `jobBytes`: kSlotsPerThread per worker, as far as the budget allows.
  static size_t SlotsFor(uint32_t threads, size_t jobBytes);

  // Workers start with the jobs, at most `threads` (capped at kMaxThreads), and are
  // joined by the destructor. REQUIRES: slots >= 1.
  BlockPipeline(uint32_t threads, size_t slots);
  ~BlockPipeline();
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  size_t Slots() const override { return ring_.size(); }
  void Start(BlockJob& job) override;
  bool IsDone(BlockJob& job) override;
  void Wait(BlockJob& job) override;
  void Discard() override;

 private:
  struct Entry {
    BlockJob* job = nullptr;
    bool done = false;
  };

  bool StartWorker();
  void Work();
  void Finish(Entry* e);

  const uint32_t threads_;
  // [front_, front_ + count_) started, oldest first; the first taken_ of them
  // have been taken by a worker.
  std::vector<Entry> ring_;
  size_t front_ = 0, count_ = 0, taken_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::vector<std::thread> workers_;  // touched by the owner's thread only
};
