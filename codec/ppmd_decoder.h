// Decoder for a 7z PPMd stream (variant H with 7z's range coder) of known
// unpacked size.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/codec_result.h"

class PpmdDecoder {
 public:
  PpmdDecoder();
  ~PpmdDecoder();
  PpmdDecoder(const PpmdDecoder&) = delete;
  PpmdDecoder& operator=(const PpmdDecoder&) = delete;

  // An unpackSize that says the size is not known: the stream then ends with its
  // end mark (an escape from the order-0 context).
  static constexpr uint64_t kUnknownUnpackSize = UINT64_MAX;
  // The model's memory is exactly what the properties ask for (the encoder's
  // model restarts when it runs out, so ours must run out at the same symbol).
  // Up to this much is accepted: more than every preset of the 7z archivers
  // (192 MiB at most) and what a 32-bit process can still find in one piece.
  static constexpr uint32_t kMaxMemorySize = 512u << 20;
  static constexpr uint32_t kMinMemorySize = 1u << 11;

  // `props`: the 5-byte 7z coder properties, the model order (2..32) and the
  // memory size (32 bits, little-endian). kOk; kUnsupported for another length,
  // order, or a memory size below kMinMemorySize; kOutOfMemory above
  // kMaxMemorySize or when the memory cannot be had.
  CodecResult Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize);

  // Decodes from [in, in + inSize), storing the count consumed in *inUsed, and
  // delivers decoded bytes to `sink`. `inputEnd` says no input follows this call.
  // Returns kOk while it needs more input or when finished; kCorrupt on damage:
  // input that ends before the unpacked size, an end mark before it, a count
  // outside every interval, or a range coder not left at 0 by the last symbol.
  // Until the size is reached every byte given is taken (the last few are held
  // back inside until more arrive or `inputEnd`); bytes after the end are not.
  CodecResult Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                     IDecodedSink& sink);

  bool IsFinished() const;         // the unpacked size has been produced and delivered
  uint64_t UnpackedSoFar() const;  // bytes delivered to the sink
  int32_t SinkStatus() const;      // the sink's code after kSinkFailed

 private:
  struct State;
  State* s_;
};
