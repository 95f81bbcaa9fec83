// Test-side helpers for the LZMA and LZMA2 decoders: liblzma encoders as the
// reference, sample data, and a decode driver that feeds input in pieces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "codec/codec_result.h"

using Bytes = std::vector<uint8_t>;

struct LzmaOptions {
  unsigned lc = 3, lp = 0, pb = 2;
  uint32_t dictionary = 1u << 20;
  unsigned preset = 6;
};

enum class DataKind { kText, kRandom, kRepetitive, kMixed };
Bytes MakeData(DataKind kind, size_t size, uint32_t seed);

// One row of a round-trip table: sample data and the encoder's options.
struct RoundTrip {
  const char* name;
  DataKind kind;
  size_t size;
  LzmaOptions options;
};

// Test names show the row's name rather than its bytes.
inline void PrintTo(const RoundTrip& row, std::ostream* os) { *os << row.name; }

// Raw LZMA1 from liblzma's raw encoder (it always ends with an end marker).
Bytes EncodeLzma1(const Bytes& data, const LzmaOptions& options);
// Raw LZMA2 from liblzma's raw encoder, ending with the 00 control byte.
Bytes EncodeLzma2(const Bytes& data, const LzmaOptions& options);
// The 5-byte 7z coder properties for `options`.
Bytes LzmaProps(const LzmaOptions& options);

// An LZMA1 stream without end marker: the payload of a single-chunk LZMA2
// encoding. Empty when liblzma needed more than one chunk.
Bytes EncodeLzma1WithoutMarker(const Bytes& data, const LzmaOptions& options);


struct DecodeOutcome {
  CodecResult result = CodecResult::kOk;
  bool finished = false;
  Bytes output;
  uint64_t unpackedSoFar = 0;
};

// How the driver cuts the input: 0 = one piece, 1 = one byte at a time,
// otherwise random pieces of 1..maxPiece bytes (seeded).
struct Feeding {
  size_t maxPiece = 0;
  uint32_t seed = 1;
};

DecodeOutcome DecodeLzma(const Bytes& props, const Bytes& stream, uint64_t unpackSize,
                         Feeding feeding = {});
DecodeOutcome DecodeLzma2(uint8_t dictCode, const Bytes& stream, uint64_t unpackSize,
                          Feeding feeding = {});

// The LZMA2 dictionary-size code whose size is at least `dictionary`.
uint8_t Lzma2DictCode(uint32_t dictionary);
