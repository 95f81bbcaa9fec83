// The block pipeline: jobs run on workers in any order and are taken back in the
// order started; Discard drops what no worker has begun; the budget bounds slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "archive/block_pipeline.h"

namespace {

// Sleeps a little (longer for early jobs, so that later ones finish first) and
// records that it ran.
class SleepyJob final : public BlockJob {
 public:
  void Run() override {
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    ran = true;
    ++*runs;
  }
  int delayUs = 0;
  bool ran = false;
  std::atomic<int>* runs = nullptr;
};

TEST(BlockPipeline, JobsComeBackInTheOrderStarted) {
  std::atomic<int> runs{0};
  BlockPipeline pipeline(4, 0);
  ASSERT_EQ(pipeline.Slots(), 4 * BlockPipeline::kSlotsPerThread);
  std::vector<SleepyJob> jobs(8);
  size_t started = 0, waited = 0;
  for (int round = 0; round < 100; ++round) {
    // Keep the slots full; the oldest is waited for whenever they are.
    while (started - waited < pipeline.Slots()) {
      SleepyJob& job = jobs[started % jobs.size()];
      job.delayUs = static_cast<int>((7 - started % 8) * 50);
      job.ran = false;
      job.runs = &runs;
      pipeline.Start(job);
      ++started;
    }
    SleepyJob& oldest = jobs[waited % jobs.size()];
    pipeline.Wait(oldest);
    ASSERT_TRUE(oldest.ran);
    ++waited;
  }
  while (waited < started) pipeline.Wait(jobs[waited++ % jobs.size()]);
  EXPECT_EQ(runs.load(), static_cast<int>(started));
}

TEST(BlockPipeline, DiscardDropsJobsNotBegunAndTheSlotsServeAgain) {
  std::atomic<int> runs{0};
  BlockPipeline pipeline(1, 0);
  std::vector<SleepyJob> jobs(pipeline.Slots());
  ASSERT_GE(jobs.size(), 2u);
  for (SleepyJob& job : jobs) {
    job.delayUs = 50000;
    job.runs = &runs;
    pipeline.Start(job);
  }
  pipeline.Discard();
  const int afterDiscard = runs.load();
  EXPECT_LT(afterDiscard, static_cast<int>(jobs.size()));  // one worker cannot have begun them all
  for (SleepyJob& job : jobs) job.delayUs = 0;
  pipeline.Start(jobs[0]);
  pipeline.Wait(jobs[0]);
  EXPECT_EQ(runs.load(), afterDiscard + 1);
}

// Slots beyond the first are held against the budget for the pipeline's life,
// as many as it has room for; pipelines side by side share it.
TEST(BlockPipeline, SlotsStayWithinTheSharedBudget) {
  constexpr size_t kJob = 1u << 20;
  constexpr size_t kWanted = 4 * BlockPipeline::kSlotsPerThread;
  struct Case {
    uint64_t limit;
    size_t slots;
  };
  for (const Case c : {Case{100 * kJob, kWanted}, Case{3 * kJob + 5, 4}, Case{kJob - 1, 1}}) {
    MemoryBudget budget(c.limit);
    {
      BlockPipeline pipeline(4, kJob, budget);
      EXPECT_EQ(pipeline.Slots(), c.slots) << c.limit;
      EXPECT_EQ(budget.Held(), (c.slots - 1) * kJob);
      BlockPipeline beside(4, kJob, budget);
      EXPECT_LE(budget.Held(), c.limit);
      EXPECT_EQ(beside.Slots(), 1 + std::min<size_t>(kWanted - 1, (c.limit - (c.slots - 1) * kJob) / kJob));
    }
    EXPECT_EQ(budget.Held(), 0u) << "the pipelines gave their share back";
  }
  MemoryBudget none(0);
  EXPECT_EQ(BlockPipeline(1000, 0, none).Slots(), BlockPipeline::kMaxThreads * BlockPipeline::kSlotsPerThread);
}

}  // namespace
