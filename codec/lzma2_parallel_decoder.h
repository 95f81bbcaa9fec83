// Decoder for an LZMA2 stream whose blocks (dictionary resets, see lzma2_blocks.h)
// are decoded apart on a BlockRunner, and delivered in order.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/codec_result.h"

class BlockRunner;

class Lzma2ParallelDecoder {
 public:
  // All blocks in flight together, their packed bytes, output buffers and windows,
  // stay within this. A 32-bit host has 2 GiB of address space, often fragmented,
  // shared with the host and with the folder's other buffers: a quarter of it.
  static constexpr uint64_t kMemoryBudget = uint64_t{512} << 20;
  // A block larger than this (all it would hold) is decoded on the calling thread
  // with the rest of the stream: at least two blocks must fit to gain anything.
  static constexpr uint64_t kLargestJob = kMemoryBudget / 2;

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

  // As Lzma2Decoder::Decode, with the same result for any stream and the same
  // output when it succeeds (a damaged block may yield fewer bytes before its
  // fault); the sink is called on the calling thread only. With a runner, input is
  // read ahead by up to the blocks in flight.
  CodecResult Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                     IDecodedSink& sink);

  bool IsFinished() const;
  uint64_t UnpackedSoFar() const;
  int32_t SinkStatus() const;

 private:
  struct State;
  State* s_;
};
