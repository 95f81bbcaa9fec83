// Decodes the body of one bzip2 block (what follows its magic and CRC) from bits in
// memory: Huffman groups, move-to-front with the zero runs, and the inverse
// Burrows-Wheeler transform. Its output still holds the runs of 4 + count that
// Bzip2RunExpander undoes. Blocks are independent, so several decoders can work at once.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

enum class Bzip2BlockStatus {
  kOk,
  kTruncated,     // the body needs bits beyond those given
  kCorrupt,
  kRandomised,    // a block of the long-obsolete randomised kind, which is refused
  kOutOfMemory,
};

class Bzip2BlockDecoder {
 public:
  // Bytes after the given bits that must be readable (their values do not matter):
  // the fast loop checks its position once per group of 50 symbols, and reads ahead.
  static constexpr size_t kInputPadding = 256;
  // The most bits a block body of `maxBlockSize` bytes can hold from encoders that
  // code every length change in at most 19 steps: header, 32767 selectors, 6 tables
  // and maxBlockSize + 1 symbols of at most 20 bits. Longer bodies are refused.
  static constexpr uint64_t MaxBodyBits(uint32_t maxBlockSize) {
    return (1 + 24 + 16 + 16 * 16 + 3 + 15) + 32767 * 6 + 6 * (5 + 258 * (2 * 19 + 1)) +
           (uint64_t{maxBlockSize} + 1) * 20;
  }
  // The block buffers at most: the bytes before the inverse transform with their
  // successor rows, the bytes after it, and the scratch of Bzip2Unsort.
  static constexpr size_t kBytesPerBlockByte = 6;

  Bzip2BlockDecoder();
  ~Bzip2BlockDecoder();
  Bzip2BlockDecoder(const Bzip2BlockDecoder&) = delete;
  Bzip2BlockDecoder& operator=(const Bzip2BlockDecoder&) = delete;

  // Decodes the body starting at bit `firstBit` (0..7, most significant first) of
  // `data`, of which `bitCount` bits are given, followed by kInputPadding readable
  // bytes. `maxBlockSize`: the stream's level times 100000.
  // REQUIRES: maxBlockSize <= 900000.
  Bzip2BlockStatus Decode(const uint8_t* data, unsigned firstBit, uint64_t bitCount,
                          uint32_t maxBlockSize);

  // After kOk: the bits the body took, and its bytes before the run expansion.
  uint64_t BitsUsed() const { return bitsUsed_; }
  const uint8_t* Output() const { return out_.get(); }
  uint32_t OutputSize() const { return size_; }

 private:
  struct Workspace;  // the Huffman tables and selectors of the block being read
  bool Reserve(uint32_t maxBlockSize);

  std::unique_ptr<Workspace> work_;

  // tt_[i]: the block's byte i before the inverse transform in bits 0-7, and the
  // row that follows row i in bits 8-27 (900000 < 2^20), as Bzip2Unsort reads it.
  std::unique_ptr<uint32_t[]> tt_;
  std::unique_ptr<uint8_t[]> out_;
  std::unique_ptr<uint8_t[]> scratch_;
  uint32_t capacity_ = 0;
  uint32_t size_ = 0;
  uint64_t bitsUsed_ = 0;
};
