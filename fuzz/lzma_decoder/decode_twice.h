// The check both LZMA fuzzers make: decode the stream in one piece and in pieces
// cut by a seed; the results must agree and keep the decoder's contract.
#pragma once
#include <cstdlib>
#include <vector>

#include "codec/codec_result.h"

class CollectingSink : public IDecodedSink {
 public:
  int32_t Put(const uint8_t* data, size_t size) override {
    if (size == 0) std::abort();  // the decoder never delivers empty blocks
    bytes.insert(bytes.end(), data, data + size);
    return 0;
  }
  std::vector<uint8_t> bytes;
};

struct Outcome {
  CodecResult result;
  bool finished;
  std::vector<uint8_t> bytes;
};

template <typename Decoder>
Outcome DecodeInPieces(Decoder& decoder, const uint8_t* in, size_t size, uint8_t cutSeed) {
  CollectingSink sink;
  CodecResult r = CodecResult::kOk;
  size_t pos = 0;
  uint32_t x = cutSeed;
  for (;;) {
    size_t piece = size - pos;
    if (cutSeed != 0) {
      x = x * 1103515245u + 12345u;
      piece = std::min<size_t>(piece, 1 + (x >> 16) % (cutSeed * 4u));
    }
    const bool end = pos + piece == size;
    size_t used = 0;
    r = decoder.Decode(in + pos, piece, &used, end, sink);
    if (used > piece) std::abort();
    pos += used;
    if (r != CodecResult::kOk || decoder.IsFinished() || end) break;
  }
  if (decoder.UnpackedSoFar() != sink.bytes.size()) std::abort();
  return {r, decoder.IsFinished(), std::move(sink.bytes)};
}

template <typename Decoder>
void DecodeTwice(const uint8_t* props, size_t propsSize, uint64_t unpackSize, const uint8_t* in,
                 size_t size, uint8_t cutSeed) {
  Decoder whole, cut;
  const CodecResult init = whole.Init(props, propsSize, unpackSize);
  if (cut.Init(props, propsSize, unpackSize) != init) std::abort();
  if (init != CodecResult::kOk) return;
  const Outcome a = DecodeInPieces(whole, in, size, 0);
  const Outcome b = DecodeInPieces(cut, in, size, cutSeed);
  if (a.bytes.size() > unpackSize || b.bytes.size() > unpackSize) std::abort();
  if (a.finished && a.bytes.size() != unpackSize) std::abort();
  if (a.result == CodecResult::kOk && !a.finished) std::abort();  // all input was given
  // Damage shows at the same symbol however the input is cut; output delivered
  // before it may differ only in how much was flushed.
  if (a.result != b.result || a.finished != b.finished) std::abort();
  if (a.result == CodecResult::kOk && a.bytes != b.bytes) std::abort();
}
