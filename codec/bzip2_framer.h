// Splits bzip2 input (one or more streams back to back) into the jobs of its
// ordered output: each block body, found between its magic and the next one (the
// 48-bit magics are not byte-aligned), and each stream's end with its CRC.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "codec/bzip2_job.h"

class Bzip2Framer {
 public:
  enum class Step {
    kJob,           // `job` was filled
    kNeedInput,     // nothing more until Append or EndInput
    kWaitForBlock,  // the block of the last job must be decoded to find its end: Resume
    kDone,          // the input ended after a whole stream
    kCorrupt,
    kOutOfMemory,
  };

  Bzip2Framer() = default;
  Bzip2Framer(const Bzip2Framer&) = delete;
  Bzip2Framer& operator=(const Bzip2Framer&) = delete;

  void Reset();
  // Takes a copy of [in, in + size). False when out of memory.
  bool Append(const uint8_t* in, size_t size);
  void EndInput() { ended_ = true; }
  // The next job, in output order; reuses the job's buffers.
  Step Next(Bzip2Job& job);

  // `job` (the oldest outstanding) did not end at the magic that closed it: those
  // bits were part of its body. Later jobs are void; the block is given again,
  // this time with every bit it may have and its end left to decoding.
  void Restart(const Bzip2Job& job);
  // The block of the job with endKnown false ended at bit `end`.
  void Resume(uint64_t end);
  // Input before bit `bit` will not be asked for again: the jobs before it are
  // done (UINT64_MAX: every job given so far). Jobs given later are kept.
  void Release(uint64_t bit) { keep_ = bit; }

 private:
  enum class State { kStreamHeader, kBlockHeader, kBody, kAwaitEnd, kFailed };

  uint64_t AvailableBits() const { return (base_ + size_) * 8; }
  const uint8_t* At(uint64_t bit) const { return buffer_.get() + (bit / 8 - base_); }
  bool FindMagic(uint64_t from, uint64_t to, uint64_t* found) const;
  Step FillBlock(Bzip2Job& job, uint64_t end, bool endKnown);
  Step Fail(Step why) {
    state_ = State::kFailed;
    failure_ = why;
    return why;
  }

  // Input bytes [base_, base_ + size_) of the whole input, then zero padding.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_ = 0;
  uint64_t base_ = 0;
  size_t size_ = 0;
  bool ended_ = false;
  uint64_t keep_ = UINT64_MAX;  // the first body an outstanding job may need again

  State state_ = State::kStreamHeader;
  Step failure_ = Step::kCorrupt;
  uint64_t pos_ = 0;  // the next header's first bit
  bool sawStream_ = false;
  uint32_t maxBlockSize_ = 0;
  uint32_t storedCrc_ = 0;
  uint64_t bodyStart_ = 0;
  uint64_t searchFrom_ = 0;  // magics before this bit were looked for already
  bool fullBody_ = false;    // the body is to be given whole (see Restart)
};
