// Results of the pure decoders, and the sink they deliver decoded bytes to.
#pragma once
#include <cstddef>
#include <cstdint>

enum class CodecResult {
  kOk,           // consumed what it could; give more input (or it is finished: see IsFinished)
  kCorrupt,      // the stream is malformed; decoding cannot go on
  kUnsupported,  // properties the decoder does not accept
  kOutOfMemory,  // the window could not be allocated
  kSinkFailed,   // the sink returned a failure; its code is in SinkStatus()
};

// Receives decoded bytes in large blocks, in order. Returns 0 to go on; any other
// value stops decoding with CodecResult::kSinkFailed and is kept for the caller.
class IDecodedSink {
 public:
  virtual int32_t Put(const uint8_t* data, size_t size) = 0;

 protected:
  ~IDecodedSink() = default;
};
