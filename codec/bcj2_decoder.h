// Decoder of the four-stream x86 branch converter (BCJ2): the main stream's bytes
// pass through, and the 32-bit targets of CALL (E8), JMP (E9) and Jcc (0F 8x) that
// the encoder took out come back from the call and jump streams, as absolute
// addresses turned relative again, where a range-coded flag says so.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/codec_result.h"

class Bcj2Decoder {
 public:
  enum Stream { kMain, kCall, kJump, kRangeCoded, kNumStreams };

  // One input: bytes [pos, size) of `data` not yet taken; `end`: none follow them.
  struct Input {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool end = false;
  };

  // How the fast loop finds the next opcode: eight bytes at a time in a 64-bit word
  // on any processor, or 64 at a time by SSE2 on x86 processors that have it.
  enum class Scan { kWords, kSse2 };
  // Whether this processor runs `scan`; the fastest one it runs, chosen once.
  static bool Runs(Scan scan);
  static Scan BestScan();

  // REQUIRES: Runs(scan).
  explicit Bcj2Decoder(Scan scan = BestScan()) : scan_(scan) { Init(0); }

  // Starts a stream that yields exactly `outSize` bytes.
  void Init(uint64_t outSize);

  // A converted address is written whole: the least output room Decode needs.
  static constexpr size_t kMinOutput = 4;

  // REQUIRES: outCapacity >= kMinOutput. Decodes into [out, out + outCapacity),
  // storing the count written in *outUsed, advancing each input's pos by what it
  // takes. kOk when it needs more of the
  // input NeededStream() names, when the output is full (NeededStream() is
  // kNumStreams), or when finished. kCorrupt when an input it needs has ended (the
  // call or jump stream running out, the range-coded stream short), when a converted
  // address would pass the output size, or when the output is complete and an
  // input still holds bytes. An input ending is only known when `end` is set, so a
  // finished output still asks for each input until it is seen to end.
  CodecResult Decode(Input (&in)[kNumStreams], uint8_t* out, size_t outCapacity, size_t* outUsed);

  int NeededStream() const { return needed_; }
  // The output is complete and every input has ended with nothing left over.
  bool IsFinished() const { return finished_; }

 private:
  static constexpr int kNumProbs = 256 + 2;  // E8 after each byte value, E9, Jcc

  // Decodes the flag of the opcode in opcode_, and its address when converted. *done
  // stays false when more input or output room is needed first: nothing has changed
  // then but a normalisation that was due.
  CodecResult DecodeFlag(Input (&in)[kNumStreams], uint8_t* out, size_t outCapacity, size_t* written, bool* done);

  // The fast loop: decodes while every input it takes holds enough, leaving the rest
  // (and any input or room running short) to the careful loop; returns the count written.
  // FastLoop runs it with scan_'s Blocks (the block scans in bcj2_decoder.cpp).
  size_t FastLoop(Input (&in)[kNumStreams], uint8_t* out, size_t outCapacity);
  template <typename Blocks>
  size_t DecodeWithMargins(Input (&in)[kNumStreams], uint8_t* out, size_t outCapacity);
  size_t DecodeWithSse2(Input (&in)[kNumStreams], uint8_t* out, size_t outCapacity);  // x86 only
  // Input `stream` must grow before decoding goes on: kOk, or kCorrupt when it ended.
  CodecResult Need(const Input (&in)[kNumStreams], int stream);
  // The probability of the flag after `opcode` (prevByte_ the byte before it).
  uint16_t& ProbFor(uint8_t opcode);
  // Takes the byte of the normalisation the last flag left due, if any (done once:
  // it leaves the range at or above the top value); false while that byte is missing.
  bool Normalize(Input& rc);

  Scan scan_;
  uint16_t probs_[kNumProbs];
  uint32_t range_ = 0, code_ = 0;
  int rangeInitBytes_ = 0;  // of the 5 that start the range decoder
  uint64_t outSize_ = 0;
  uint64_t produced_ = 0;
  uint8_t prevByte_ = 0;
  uint8_t opcode_ = 0;
  bool flagPending_ = false;  // opcode_ was written; its flag is not decoded yet
  bool finished_ = false;
  int needed_ = kNumStreams;
};
