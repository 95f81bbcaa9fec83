// Test-side helpers for the LZMA and LZMA2 decoders: the writer's liblzma encoders
// as the reference, sample data, and a decode driver that feeds input in pieces.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "codec/codec_result.h"
#include "piecewise_decode.h"
#include "tests/support/sevenz_encoders.h"

// The writer's LZMA2 encoder and coder properties serve the tests as they are.
using sevenz::Bytes;
using sevenz::EncodeLzma2;
using sevenz::Lzma2DictionaryByte;
using sevenz::LzmaOptions;
using sevenz::LzmaProperties;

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

// Raw LZMA1 ending with an end marker, whatever options.end_marker says.
Bytes EncodeLzma1(const Bytes& data, const LzmaOptions& options);
// Raw LZMA1 without end marker, whatever options.end_marker says.
Bytes EncodeLzma1WithoutMarker(const Bytes& data, const LzmaOptions& options);

DecodeOutcome DecodeLzma(const Bytes& props, const Bytes& stream, uint64_t unpackSize,
                         Feeding feeding = {});
DecodeOutcome DecodeLzma2(uint8_t dictCode, const Bytes& stream, uint64_t unpackSize,
                          Feeding feeding = {});
