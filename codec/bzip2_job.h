// One unit of a bzip2 decoder's ordered output: a block to decode, or the end of
// a stream with its CRC.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/block_runner.h"
#include "codec/bzip2_block_decoder.h"

struct Bzip2Job final : BlockJob {
  static constexpr uint32_t kLargestBlock = 900000;
  // What one job in flight may hold at most: the block decoder's buffers and the
  // body's bits, which the framer also keeps until the job is done.
  static constexpr size_t kMostBytes = Bzip2BlockDecoder::kBytesPerBlockByte * kLargestBlock +
                                       2 * (Bzip2BlockDecoder::MaxBodyBits(kLargestBlock) / 8 + 1 +
                                            Bzip2BlockDecoder::kInputPadding);

  enum class Kind : uint8_t { kBlock, kStreamEnd };
  Kind kind = Kind::kBlock;
  uint32_t storedCrc = 0;     // the block's CRC, or the stream's combined CRC
  uint32_t maxBlockSize = 0;  // bytes the block may hold before run expansion
  uint64_t bodyStart = 0;     // the body's first bit in the whole input
  // True: the body should end at bit bodyStart + bitCount, where the next magic
  // was seen. False: bitCount is all the body may have, and decoding tells its end.
  bool endKnown = true;

  // The body: bitCount bits from bit firstBit of input, then padding.
  std::unique_ptr<uint8_t[]> input;
  size_t inputCapacity = 0;
  unsigned firstBit = 0;
  uint64_t bitCount = 0;

  Bzip2BlockDecoder decoder;
  Bzip2BlockStatus status = Bzip2BlockStatus::kOk;

  void Run() override { status = decoder.Decode(input.get(), firstBit, bitCount, maxBlockSize); }
};
