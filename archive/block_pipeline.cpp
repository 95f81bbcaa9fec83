// Jobs in a ring in the order they were started, taken by idle workers, waited
// for from the front.
#include "archive/block_pipeline.h"

#include <algorithm>

// Runs jobs on a small pool of threads while one owner collects them in the order they were
// started. Start queues a job behind the others, Work takes the oldest untaken one and runs it
// outside the lock, Finish marks it done, and Wait retires the front entry. The owner must not
// have more than Slots() jobs in flight, or Start would overwrite the front entry.
BlockPipeline::BlockPipeline(uint32_t threads, size_t jobBytes, MemoryBudget& budget)
    : slotMemory_(budget), threads_(std::max<uint32_t>(1, std::min(threads, kMaxThreads))) {
  const size_t wanted = threads_ * kSlotsPerThread;
  size_t slots = 1;
  while (slots < wanted && (jobBytes == 0 || slotMemory_.Add(jobBytes))) ++slots;
  ring_.resize(slots);
  // Asked for 4 threads with budget for two extra slots, the ring gets 3 slots and at most 3
  // workers.
  threads_ = static_cast<uint32_t>(std::min<size_t>(threads_, slots));
}

BlockPipeline::~BlockPipeline() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : workers_) t.join();
}

bool BlockPipeline::StartWorker() {
  try {
    workers_.emplace_back([this] { Work(); });
    return true;
  } catch (...) {
    return false;
  }
}

void BlockPipeline::Start(BlockJob& job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ring_[(front_ + count_) % ring_.size()] = {&job, false};
    ++count_;
  }
  if (workers_.size() < threads_ && !StartWorker() && workers_.empty()) {
    // No thread to be had: the job runs here; a later Start tries again.
    Entry* e;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // With no workers, every earlier job has already run here, so the one untaken entry is this
      // job.
      e = &ring_[(front_ + taken_++) % ring_.size()];
    }
    e->job->Run();
    Finish(e);
    return;
  }
  work_.notify_one();
}

bool BlockPipeline::IsDone(BlockJob&) {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_ > 0 && ring_[front_].done;
}

void BlockPipeline::Wait(BlockJob&) {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return ring_[front_].done; });
  front_ = (front_ + 1) % ring_.size();
  --count_;
  // A done entry was also a taken one, so both counts shrink as the front moves on.
  --taken_;
}

void BlockPipeline::Discard() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Jobs already running cannot be recalled, so they are waited for below.
  count_ = taken_;  // what no worker has taken is never run
  done_.wait(lock, [this] {
    for (size_t i = 0; i < count_; ++i)
      if (!ring_[(front_ + i) % ring_.size()].done) return false;
    return true;
  });
  front_ = count_ = taken_ = 0;
}

void BlockPipeline::Finish(Entry* e) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    e->done = true;
  }
  done_.notify_all();
}

void BlockPipeline::Work() {
  for (;;) {
    Entry* e;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return stop_ || taken_ < count_; });
      // Tested before taking an entry, so jobs still queued at destruction are not run.
      if (stop_) return;
      e = &ring_[(front_ + taken_++) % ring_.size()];
    }
    e->job->Run();
    Finish(e);
  }
}
