// Gives the LZMA2 decoder a pipeline; the decoder keeps its blocks within its own
// memory budget, so the pipeline only bounds the blocks in flight per worker.
#include "archive/lzma2_coder.h"

void Lzma2ThreadedDecoder::SetThreads(uint32_t threads) {
  decoder_.SetBlockRunner(nullptr);  // done with the old pipeline's jobs before it goes
  pipeline_.reset();
  if (threads <= 1) return;
  const size_t slots = std::min(threads, BlockPipeline::kMaxThreads) * BlockPipeline::kSlotsPerThread;
  pipeline_.reset(new BlockPipeline(threads, slots));
  decoder_.SetBlockRunner(pipeline_.get());
}
