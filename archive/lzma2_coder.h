// The LZMA2 decoder with its dictionary-reset blocks decoded on a BlockPipeline.
// The decoder keeps its blocks within its own budget (Lzma2ParallelDecoder::
// kMemoryBudget), so the pipeline only bounds the blocks in flight per worker.
#pragma once
#include "archive/threaded_decoder.h"
#include "codec/lzma2_parallel_decoder.h"

using Lzma2ThreadedDecoder = CThreadedDecoder<Lzma2ParallelDecoder, 1>;
