// The BZip2 decoder with its blocks decoded on a BlockPipeline, sized for its
// largest blocks.
#pragma once
#include "archive/threaded_decoder.h"
#include "codec/bzip2_decoder.h"
#include "codec/bzip2_job.h"

using Bzip2ThreadedDecoder = CThreadedDecoder<Bzip2Decoder, Bzip2Job::kMostBytes>;
