// Decoder for a raw LZMA stream (no container header) of known unpacked size.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/codec_result.h"

class LzmaDecoder {
 public:
  LzmaDecoder();
  ~LzmaDecoder();
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  // An unpackSize that says the size is not known: the stream then ends with its
  // end marker (and input ending before it is damage).
  static constexpr uint64_t kUnknownUnpackSize = UINT64_MAX;

  // `props`: the 5-byte 7z coder properties. Allocates a window of
  // min(dictionary size, unpackSize) (rounded as the decoder needs).
  // kOk, kUnsupported or kOutOfMemory.
  CodecResult Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize);

  // Decodes from [in, in + inSize), storing the count consumed in *inUsed, and
  // delivers decoded bytes to `sink`. `inputEnd` says no input follows this call.
  // Returns kOk while it needs more input or when finished; kCorrupt on damage,
  // including input that ends before the unpacked size is reached. Until then
  // every byte given is taken (the last few are held back inside until more
  // arrive or `inputEnd`). Decoding stops at the unpacked size: an end marker
  // or padding after it is not read, so *inUsed may stay short of inSize then.
  // A distance beyond the bytes decoded so far, or beyond the dictionary, is
  // damage; so is an end marker before the size.
  CodecResult Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                     IDecodedSink& sink);

  bool IsFinished() const;       // the unpacked size has been produced and delivered
  uint64_t UnpackedSoFar() const;  // bytes delivered to the sink
  int32_t SinkStatus() const;    // the sink's code after kSinkFailed

 private:
  struct State;
  State* s_;
};
