// Decoder for an LZMA2 stream (chunked LZMA, as stored in 7z).
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/codec_result.h"

// The property byte: a dictionary size code, 0..40 (40: 4 GiB - 1).
constexpr uint8_t kLzma2MaxDictionaryCode = 40;
uint32_t Lzma2DictionarySize(uint8_t code);  // REQUIRES: code <= kLzma2MaxDictionaryCode

class Lzma2Decoder {
 public:
  Lzma2Decoder();
  ~Lzma2Decoder();
  Lzma2Decoder(const Lzma2Decoder&) = delete;
  Lzma2Decoder& operator=(const Lzma2Decoder&) = delete;

  // `props`: the 1-byte dictionary size code (0..40). `unpackSize` bounds the
  // window, as for LZMA. kOk, kUnsupported or kOutOfMemory.
  CodecResult Init(const uint8_t* props, size_t propsSize, uint64_t unpackSize);
  // After Init: the stream is a block of a longer one, so its last byte is handed
  // over with the rest instead of waiting for the end to be read.
  void SetMoreFollows();

  // As LzmaDecoder::Decode. Finished at the end-of-stream control byte (or, with
  // `inputEnd`, when the input stops between chunks after exactly `unpackSize`
  // bytes); output beyond `unpackSize` or a stream that ends short of it is
  // kCorrupt, as are a first chunk without dictionary reset, an LZMA chunk
  // before any properties, lc + lp above 4, undefined control bytes, and an LZMA
  // chunk that does not use exactly its packed bytes and end flushed (code 0).
  CodecResult Decode(const uint8_t* in, size_t inSize, size_t* inUsed, bool inputEnd,
                     IDecodedSink& sink);

  bool IsFinished() const;
  uint64_t UnpackedSoFar() const;
  int32_t SinkStatus() const;

 private:
  struct State;
  State* s_;
};
