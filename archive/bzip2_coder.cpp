// Gives the BZip2 decoder a pipeline sized for its largest blocks.
#include "archive/bzip2_coder.h"

#include "codec/bzip2_job.h"

void Bzip2ThreadedDecoder::SetThreads(uint32_t threads) {
  decoder_.SetBlockRunner(nullptr);  // done with the old pipeline's jobs before it goes
  pipeline_.reset();
  if (threads <= 1) return;
  pipeline_.reset(new BlockPipeline(threads, BlockPipeline::SlotsFor(threads, Bzip2Job::kMostBytes)));
  decoder_.SetBlockRunner(pipeline_.get());
}
