// Drives any decoder of the codec shape (Init, Decode, IsFinished, UnpackedSoFar)
// over a whole stream, the input cut into pieces as a test chooses, and collects
// what the sink receives.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "codec/codec_result.h"

struct DecodeOutcome {
  CodecResult result = CodecResult::kOk;
  bool finished = false;
  std::vector<uint8_t> output;
  uint64_t unpackedSoFar = 0;
};

// How the driver cuts the input: 0 = one piece, 1 = one byte at a time,
// otherwise random pieces of 1..maxPiece bytes (seeded).
struct Feeding {
  size_t maxPiece = 0;
  uint32_t seed = 1;
};

class VectorSink : public IDecodedSink {
 public:
  explicit VectorSink(std::vector<uint8_t>* out) : out_(out) {}
  int32_t Put(const uint8_t* data, size_t size) override {
    out_->insert(out_->end(), data, data + size);
    return 0;
  }

 private:
  std::vector<uint8_t>* out_;
};

template <typename Decoder>
DecodeOutcome DecodeInPieces(Decoder& decoder, const std::vector<uint8_t>& stream, Feeding feeding) {
  DecodeOutcome outcome;
  VectorSink sink(&outcome.output);
  std::mt19937 rng(feeding.seed);
  size_t pos = 0;
  // Bounded: every call either takes input or ends with the stream's end.
  for (size_t calls = 0; calls <= stream.size() + 2; ++calls) {
    size_t piece = stream.size() - pos;
    if (feeding.maxPiece == 1) piece = std::min<size_t>(piece, 1);
    if (feeding.maxPiece > 1) piece = std::min<size_t>(piece, 1 + rng() % feeding.maxPiece);
    const bool end = pos + piece == stream.size();
    size_t used = 0;
    outcome.result = decoder.Decode(stream.data() + pos, piece, &used, end, sink);
    if (used > piece) throw std::runtime_error("used more than given");
    // Whatever a piece leaves unused comes again at the front of the next one.
    pos += used;
    if (outcome.result != CodecResult::kOk || decoder.IsFinished() || end) break;
  }
  outcome.finished = decoder.IsFinished();
  outcome.unpackedSoFar = decoder.UnpackedSoFar();
  return outcome;
}
