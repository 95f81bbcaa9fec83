// Decoder for an LZMA2 stream whose blocks (dictionary resets, see lzma2_blocks.h)
// are decoded apart on a BlockRunner, and delivered in order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/codec_result.h"

class BlockRunner;

// All blocks in flight together, their packed bytes, output buffers and windows,
// and the open block's bytes read ahead, are held against the runner's memory
// budget. A block that would hold more than half of the budget is decoded on the
// calling thread with the rest of the stream (at least two blocks must fit to
// gain anything), and so is the rest of a stream whose open block finds no room
// while no block is in flight; a block that ends without room for it is decoded
// on the calling thread alone. A first block still open past eight dictionaries
// (and 4 MiB) is taken for a stream of one block, which the calling thread decodes
// as it comes.
class Lzma2ParallelDecoder {
 public:
  Lzma2ParallelDecoder();
  ~Lzma2ParallelDecoder();
  Lzma2ParallelDecoder(const Lzma2ParallelDecoder&) = delete;
  Lzma2ParallelDecoder& operator=(const Lzma2ParallelDecoder&) = delete;

  // Where blocks are decoded; null (the default) decodes the stream on the calling
  // thread as Lzma2Decoder does, reading nothing ahead. Called before Init; the
  // runner must outlive the decoder, or the next SetBlockRunner call.
  void SetBlockRunner(BlockRunner* runner);

  // As Lzma2Decoder::Init.
  CodecResult Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize);

  // As Lzma2Decoder::Decode, with the same result and the same output for any
  // stream, damaged ones included; the sink is called on the calling thread only.
  // With a runner, input is read ahead by up to the blocks in flight.
  CodecResult Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                     IDecodedSink& sink);

  bool IsFinished() const;
  uint64_t UnpackedSoFar() const;
  int32_t SinkStatus() const;

 private:
  struct State;
  State* s_;
};
