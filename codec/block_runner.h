// Work on an independent block (one that needs nothing but its own fields, as
// the blocks of bzip2 do), and the interface of what runs such blocks: at once on
// the calling thread, or on the archive layer's worker pool.
#pragma once
#include <cstddef>

#include "base/memory_budget.h"

class BlockJob {
 public:
  virtual void Run() = 0;  // touches nothing outside the job
  bool inRunner = false;   // started and not yet waited for (kept by the job's owner)

 protected:
  ~BlockJob() = default;
};

// Jobs are waited for in the order they were started.
class BlockRunner {
 public:
  virtual size_t Slots() const = 0;          // jobs it lets be in flight at once (>= 1)
  virtual void Start(BlockJob& job) = 0;     // job.Run(), now or soon
  // REQUIRES for both: `job` is the oldest job started and not yet waited for.
  virtual bool IsDone(BlockJob& job) = 0;    // whether it has run (does not wait)
  virtual void Wait(BlockJob& job) = 0;      // returns once it has run
  // Forgets every job started and not yet waited for: those not begun are
  // never run, the others are waited for.
  virtual void Discard() = 0;
  // What the memory of jobs in flight, beyond what one job on the calling thread
  // needs, is taken from: shared with all other parallel work.
  virtual MemoryBudget& Budget() = 0;

 protected:
  ~BlockRunner() = default;
};

// Runs each job as it is started, on the calling thread.
class InlineBlockRunner final : public BlockRunner {
 public:
  size_t Slots() const override { return 1; }
  void Start(BlockJob& job) override { job.Run(); }
  bool IsDone(BlockJob&) override { return true; }
  void Wait(BlockJob&) override {}
  void Discard() override {}
  MemoryBudget& Budget() override { return ProcessMemoryBudget(); }
};
