// CThreadedDecoder: a codec decoder that decodes independent blocks on a
// BlockRunner, given a BlockPipeline of its own; the shape of the codec decoders
// plus SetThreads, for the method table's stream coder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/block_pipeline.h"
#include "codec/codec_result.h"

// kJobBytes: the most one block in flight holds, which with the memory budget
// bounds the blocks in flight; 0 for a decoder that takes each block's memory
// from the runner's budget itself.
template <class Decoder, size_t kJobBytes>
class CThreadedDecoder {
 public:
  CThreadedDecoder() = default;
  CThreadedDecoder(const CThreadedDecoder&) = delete;
  CThreadedDecoder& operator=(const CThreadedDecoder&) = delete;

  // Threads to decode blocks on; 0 or 1 decodes everything on the calling thread,
  // and so does a budget without room for a second block. Called before Init.
  // Workers live until the next call or the destructor.
  void SetThreads(uint32_t threads, MemoryBudget& budget = ProcessMemoryBudget()) {
    decoder_.SetBlockRunner(nullptr);  // done with the old pipeline's jobs before it goes
    pipeline_.reset();
    if (threads <= 1) return;
    pipeline_.reset(new BlockPipeline(threads, kJobBytes, budget));
    if (pipeline_->Slots() < 2) {
      pipeline_.reset();
      return;
    }
    decoder_.SetBlockRunner(pipeline_.get());
  }

  CodecResult Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize) {
    return decoder_.Init(props, propsSize, unpackSize);
  }
  // As the decoder's Decode; the sink is called on the calling thread only.
  CodecResult Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                     IDecodedSink& sink) {
    return decoder_.Decode(in, inSize, inUsed, inputEnd, sink);
  }
  bool IsFinished() const { return decoder_.IsFinished(); }
  uint64_t UnpackedSoFar() const { return decoder_.UnpackedSoFar(); }
  int32_t SinkStatus() const { return decoder_.SinkStatus(); }

 private:
  std::unique_ptr<BlockPipeline> pipeline_;  // declared first: the decoder's destructor uses it
  Decoder decoder_;
};
