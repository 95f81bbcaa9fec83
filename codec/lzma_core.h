// The LZMA decoding core shared by the LZMA and LZMA2 front ends: probability
// model, range decoder, window, and the input carry that makes it resumable.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/codec_result.h"

class LzmaCore {
 public:
  // One symbol reads at most 48 bytes (a match: 2 flag bits, 10 length bits, 6 slot
  // bits, 26 direct and 4 align bits, each normalisation taking one byte). The fast
  // path runs only while this many bytes remain, so it never checks input bounds.
  static constexpr size_t kInputMargin = 64;
  // Dictionary sizes below this are treated as this size.
  static constexpr uint32_t kMinDictionary = 1u << 12;

  LzmaCore() = default;
  ~LzmaCore();
  LzmaCore(const LzmaCore&) = delete;
  LzmaCore& operator=(const LzmaCore&) = delete;

  // Allocates the window and the probability model. `dictionary` bounds match
  // distances, `unpackSize` the total output: the window holds the smaller of the
  // two, and grows to that size only as output actually arrives, so a declared
  // size far beyond the data costs no memory. `maxLcLp` sizes the literal model: properties set later must not exceed
  // it. kOk or kOutOfMemory.
  CodecResult Allocate(uint32_t dictionary, uint64_t unpackSize, unsigned maxLcLp);

  // Splits a properties byte (pb * 5 + lp) * 9 + lc; false if it is out of range or
  // lc + lp exceeds `maxLcLp`.
  bool SetProperties(uint8_t byte, unsigned maxLcLp);
  unsigned LcLp() const { return lc_ + lp_; }
  void ResetState();       // probabilities, state and repeat distances
  void ResetDictionary();  // forget all history. REQUIRES: the window was flushed
  void StartRangeCoder();  // the next bytes begin a new range-coded stream

  // Decodes the range-coded bytes [in, in + size) into the window, producing at
  // most `*outLeft` bytes (decremented by what is produced). `dataEnd` says these
  // are the last bytes of the range-coded stream. Stores the bytes taken in *used.
  // kOk when it needs more bytes, *outLeft reached 0 or an end marker was read
  // (see SawEndMarker; the caller decides whether it was allowed there). Once
  // done, bytes not decoded are not counted in *used, or stay in the carry.
  CodecResult Feed(const uint8_t* in, size_t size, bool dataEnd, uint64_t* outLeft,
                   size_t* used, IDecodedSink& sink);

  // Copies stored bytes into the window (an uncompressed LZMA2 chunk).
  CodecResult PutRaw(const uint8_t* in, size_t size, IDecodedSink& sink);

  // Delivers the window's undelivered bytes to the sink but the last `keep`.
  CodecResult Flush(IDecodedSink& sink, size_t keep = 0);
  // Ends a Decode call that came to `r`: delivers the undelivered bytes but the
  // last `keep`, after damage too, so that what a damaged stream yields does not
  // depend on how its input was cut. A refusal of the sink is then the result.
  CodecResult FlushAfter(CodecResult r, IDecodedSink& sink, size_t keep = 0);

  bool HasPendingMatch() const { return remainLen_ != 0; }
  bool SawEndMarker() const { return endMarker_; }
  // After the output is complete: whether the range coder stopped exactly at the
  // end of what it was fed, with the code at 0, as an encoder's flush leaves it.
  // Bytes it did not need stay counted out of Feed's *used or in the carry.
  bool EndedCleanly() const { return carryLen_ == 0 && code_ == 0; }
  // Stops a match cut by the output limit (the end of an LZMA stream).
  void DropPendingMatch() { remainLen_ = 0; }
  uint64_t Delivered() const { return delivered_; }
  int32_t SinkStatus() const { return sinkStatus_; }

 private:
  CodecResult Run(const uint8_t* in, const uint8_t* inLimit, const uint8_t* dataEnd,
                  uint64_t* outLeft, const uint8_t** inNext, IDecodedSink& sink);
  bool DecodeSymbols(const uint8_t** inOut, const uint8_t* inLimit, size_t posLimit);
  void CopyPending(size_t posLimit);
  CodecResult WrapIfFull(IDecodedSink& sink);
  CodecResult GrowIfFull();
  CodecResult FeedCarry(const uint8_t* in, size_t size, bool dataEnd, uint64_t* outLeft,
                        size_t* used, IDecodedSink& sink);

  // Window: a flat buffer of windowSize_ bytes (plus copy slack) written at pos_;
  // [flushed_, pos_) is not yet delivered. pos_ counts from the last dictionary
  // reset modulo windowSize_, a multiple of 16, so it also gives the position bits.
  // Only capacity_ bytes (plus slack) exist until pos_ reaches them; the window
  // wraps only once it has grown to windowSize_.
  uint8_t* window_ = nullptr;
  size_t windowSize_ = 0;
  size_t capacity_ = 0;
  size_t pos_ = 0;
  size_t flushed_ = 0;
  bool wrapped_ = false;   // the window has filled once since the last reset
  uint32_t maxDistance_ = 0;

  uint16_t* probs_ = nullptr;
  unsigned lc_ = 0, lp_ = 0, pb_ = 0;

  uint32_t range_ = 0, code_ = 0;
  uint32_t state_ = 0;
  uint32_t rep0_ = 0, rep1_ = 0, rep2_ = 0, rep3_ = 0;
  uint32_t remainLen_ = 0;  // bytes of the last match still to copy

  bool needInit_ = true;    // the 5 bytes that start the range coder are awaited
  bool endMarker_ = false;  // the range-coded stream ended with an end marker
  uint8_t initBytes_[5] = {};
  size_t initLen_ = 0;

  // Range-coded bytes held back between calls: fewer than a symbol may need, or
  // the end of the stream, followed by zero padding for the careful tail.
  uint8_t carry_[3 * kInputMargin] = {};
  size_t carryLen_ = 0;

  uint64_t delivered_ = 0;
  int32_t sinkStatus_ = 0;
};
