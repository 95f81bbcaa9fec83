// The LZMA2 decoder with its dictionary-reset blocks decoded on a BlockPipeline:
// the shape of the codec decoders plus SetThreads, for the method table's stream coder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>

#include "archive/block_pipeline.h"
#include "codec/lzma2_parallel_decoder.h"

class Lzma2ThreadedDecoder {
 public:
  Lzma2ThreadedDecoder() = default;
  Lzma2ThreadedDecoder(const Lzma2ThreadedDecoder&) = delete;
  Lzma2ThreadedDecoder& operator=(const Lzma2ThreadedDecoder&) = delete;

  // Threads to decode blocks on; 0 or 1 decodes the stream on the calling thread,
  // as Lzma2Decoder does. Called before Init. Workers live until the next call or
  // the destructor.
  void SetThreads(uint32_t threads);

  CodecResult Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize) {
    return decoder_.Init(props, propsSize, unpackSize);
  }
  // As Lzma2Decoder::Decode; the sink is called on the calling thread only.
  CodecResult Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                     IDecodedSink& sink) {
    return decoder_.Decode(in, inSize, inUsed, inputEnd, sink);
  }
  bool IsFinished() const { return decoder_.IsFinished(); }
  uint64_t UnpackedSoFar() const { return decoder_.UnpackedSoFar(); }
  int32_t SinkStatus() const { return decoder_.SinkStatus(); }

 private:
  std::unique_ptr<BlockPipeline> pipeline_;  // declared first: the decoder's destructor uses it
  Lzma2ParallelDecoder decoder_;
};
