// The LZMA2 decoder with its dictionary-reset blocks decoded on a BlockPipeline.
// Its blocks differ in size, so the decoder takes each one's memory from the
// pipeline's budget itself; the pipeline only bounds the blocks per worker.
#pragma once
#include "archive/threaded_decoder.h"
#include "codec/lzma2_parallel_decoder.h"

using Lzma2ThreadedDecoder = CThreadedDecoder<Lzma2ParallelDecoder, 0>;
