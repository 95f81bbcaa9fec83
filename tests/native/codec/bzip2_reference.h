// Test-side bzip2 helpers: libbz2 as the reference encoder, and the decoders
// driven with their input cut in pieces.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/bzip2_decoder.h"
#include "lzma_fixtures.h"

// A whole bzip2 stream of `data` at `level` (1..9), by libbz2.
Bytes Bzip2Compress(const Bytes& data, int level);

// Initialises `decoder` (Bzip2Decoder or Bzip2ThreadedDecoder) and decodes `stream`.
template <typename Decoder>
DecodeOutcome DecodeBzip2(Decoder& decoder, const Bytes& stream, uint64_t unpackSize,
                          Feeding feeding = {}) {
  const CodecResult init = decoder.Init(nullptr, 0, unpackSize);
  if (init != CodecResult::kOk) return {init, false, {}, 0};
  return DecodeInPieces(decoder, stream, feeding);
}

inline DecodeOutcome DecodeBzip2(const Bytes& stream, uint64_t unpackSize, Feeding feeding = {}) {
  Bzip2Decoder decoder;
  return DecodeBzip2(decoder, stream, unpackSize, feeding);
}
