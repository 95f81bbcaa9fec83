// The BZip2 decoder with its blocks decoded on a BlockPipeline: the shape of the
// codec decoders plus SetThreads, for the method table's stream coder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/block_pipeline.h"
#include "codec/bzip2_decoder.h"

class Bzip2ThreadedDecoder {
 public:
  Bzip2ThreadedDecoder() = default;
  Bzip2ThreadedDecoder(const Bzip2ThreadedDecoder&) = delete;
  Bzip2ThreadedDecoder& operator=(const Bzip2ThreadedDecoder&) = delete;

  // Threads to decode blocks on; 0 or 1 decodes everything on the calling thread.
  // Called before Init. Workers live until the next call or the destructor.
  void SetThreads(uint32_t threads);

  CodecResult Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize) {
    return decoder_.Init(props, propsSize, unpackSize);
  }
  // As Bzip2Decoder::Decode; the sink is called on the calling thread only.
  CodecResult Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                     IDecodedSink& sink) {
    return decoder_.Decode(in, inSize, inUsed, inputEnd, sink);
  }
  bool IsFinished() const { return decoder_.IsFinished(); }
  uint64_t UnpackedSoFar() const { return decoder_.UnpackedSoFar(); }
  int32_t SinkStatus() const { return decoder_.SinkStatus(); }

 private:
  std::unique_ptr<BlockPipeline> pipeline_;  // declared first: the decoder's destructor uses it
  Bzip2Decoder decoder_;
};
