// Decoders for raw Deflate and Deflate64 streams (no zlib or gzip wrapper), as
// 7z stores them: one engine, two alphabets and window sizes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/codec_result.h"

class DeflateDecoder {
 public:
  DeflateDecoder();
  ~DeflateDecoder();
  DeflateDecoder(const DeflateDecoder&) = delete;
  DeflateDecoder& operator=(const DeflateDecoder&) = delete;

  // An unpackSize that says the size is not known: the stream's final block
  // then ends the output.
  static constexpr uint64_t kUnknownUnpackSize = UINT64_MAX;

  // The method has no coder properties: any given are refused (kUnsupported).
  // Allocates an output window of at most 1 MiB + 64 KiB (less for a smaller
  // unpackSize). kOk, kUnsupported or kOutOfMemory.
  CodecResult Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize);

  // Decodes from [in, in + inSize), storing the count consumed in *inUsed, and
  // delivers decoded bytes to `sink`. `inputEnd` says no input follows this call.
  // Returns kOk while it needs more input or when finished; kCorrupt on damage,
  // including input that ends before the final block does. The stream is read
  // to the end of its final block, whose output must be exactly unpackSize
  // (when known): more or less is damage. Until then every byte given is taken
  // (a few are held inside as bits); once finished, the whole bytes after the
  // final block are not counted in *inUsed.
  CodecResult Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                     IDecodedSink& sink);

  bool IsFinished() const;         // the final block has ended and all was delivered
  uint64_t UnpackedSoFar() const;  // bytes delivered to the sink
  int32_t SinkStatus() const;      // the sink's code after kSinkFailed

 protected:
  explicit DeflateDecoder(bool deflate64);

 private:
  struct State;
  State* s_;
};

// Deflate64: a 64 KiB window, length symbol 285 with 16 extra bits (lengths up
// to 65538) and distance symbols 30 and 31.
class Deflate64Decoder : public DeflateDecoder {
 public:
  Deflate64Decoder() : DeflateDecoder(true) {}
};
