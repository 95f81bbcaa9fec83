// Fuzzes the LZMA2 decoder: any dictionary code and size, input cut anyhow; and the
// block-parallel decoder, its blocks run as they are started, against it.
#include <cstdlib>

#include "codec/block_runner.h"
#include "codec/lzma2_decoder.h"
#include "codec/lzma2_parallel_decoder.h"
#include "lzma_decoder/decode_twice.h"
#include "lzma_decoder/input_layout.h"

namespace {

InlineBlockRunner g_runner;  // keeps no state: shared by every decoder

// The blocks decoder must end as the decoder alone does, with the same bytes, also
// when the stream is damaged.
void DecodeAsBlocks(const uint8_t* props, uint64_t unpackSize, const uint8_t* in, size_t size, uint8_t cutSeed) {
  Lzma2Decoder alone;
  Lzma2ParallelDecoder blocks;
  blocks.SetBlockRunner(&g_runner);
  const CodecResult init = alone.Init(props, 1, unpackSize);
  if (blocks.Init(props, 1, unpackSize) != init) std::abort();
  if (init != CodecResult::kOk) return;
  const Outcome a = DecodeInPieces(alone, in, size, cutSeed);
  const Outcome b = DecodeInPieces(blocks, in, size, cutSeed);
  if (a.result != b.result || a.finished != b.finished) std::abort();
  if (a.bytes != b.bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kLzma2Header) return 0;
  const uint64_t unpackSize = ReadLe(data + 1, 3);
  DecodeTwice<Lzma2Decoder>(data, 1, unpackSize, data + kLzma2Header, size - kLzma2Header, data[4]);
  DecodeAsBlocks(data, unpackSize, data + kLzma2Header, size - kLzma2Header, data[4]);
  return 0;
}
