// The block pipeline: jobs run on workers in any order and are taken back in the
// order started; Discard drops what no worker has begun; the budget bounds slots.
#include <gtest/gtest.h>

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
  BlockPipeline pipeline(4, 8);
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
  BlockPipeline pipeline(1, 16);
  std::vector<SleepyJob> jobs(16);
  for (SleepyJob& job : jobs) {
    job.delayUs = 2000;
    job.runs = &runs;
    pipeline.Start(job);
  }
  pipeline.Discard();
  const int afterDiscard = runs.load();
  EXPECT_LT(afterDiscard, 16);  // one worker cannot have begun them all
  for (SleepyJob& job : jobs) job.delayUs = 0;
  pipeline.Start(jobs[0]);
  pipeline.Wait(jobs[0]);
  EXPECT_EQ(runs.load(), afterDiscard + 1);
}

TEST(BlockPipeline, SlotsStayWithinTheMemoryBudget) {
  EXPECT_EQ(BlockPipeline::SlotsFor(4, 1u << 20), 4 * BlockPipeline::kSlotsPerThread);
  EXPECT_EQ(BlockPipeline::SlotsFor(1000, 1u << 20), BlockPipeline::kMaxThreads * BlockPipeline::kSlotsPerThread);
  EXPECT_EQ(BlockPipeline::SlotsFor(8, BlockPipeline::kMemoryBudget / 3), 3u);
  EXPECT_EQ(BlockPipeline::SlotsFor(8, BlockPipeline::kMemoryBudget * 2), 1u);
}

}  // namespace
