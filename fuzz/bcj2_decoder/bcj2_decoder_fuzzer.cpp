// Fuzz target: the BCJ2 decoder over four streams cut from the input, given whole
// with a large output buffer, and given in random pieces (each stream as the
// decoder asks for it) with small output buffers, and whole again with the other
// block scan of the fast loop: all ways must end alike, with the same bytes out, and
// never read or write outside what they were given.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "codec/bcj2_decoder.h"
#include "input_layout.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Check(bool ok) {
  if (!ok) std::abort();
}

uint32_t Field(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes; i-- > 0;) v = v << 8 | p[i];
  return v;
}

struct Run {
  bool finished = false;
  Bytes output;
};

// Each stream is handed over in pieces of 1..maxPiece bytes (all of it at once when
// maxPiece is 0) in its own exact-size buffer, so that a read past it shows.
Run Decode(const Bytes (&streams)[Bcj2Decoder::kNumStreams], uint32_t outSize, size_t maxPiece,
           size_t outBuffer, uint32_t seed, Bcj2Decoder::Scan scan = Bcj2Decoder::BestScan()) {
  std::mt19937 rng(seed);
  Bcj2Decoder decoder(scan);
  decoder.Init(outSize);
  Bcj2Decoder::Input in[Bcj2Decoder::kNumStreams];
  std::vector<uint8_t> held[Bcj2Decoder::kNumStreams];
  size_t given[Bcj2Decoder::kNumStreams] = {};
  for (int k = 0; k < Bcj2Decoder::kNumStreams; ++k) {
    if (maxPiece == 0) {
      held[k] = streams[k];
      given[k] = streams[k].size();
      in[k].end = true;
    }
    in[k].data = held[k].data();
    in[k].size = held[k].size();
  }
  Run run;
  Bytes buffer(outBuffer);
  for (;;) {
    size_t written = 0;
    const CodecResult result = decoder.Decode(in, buffer.data(), buffer.size(), &written);
    Check(written <= buffer.size());
    run.output.insert(run.output.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written));
    Check(run.output.size() <= outSize);
    if (result != CodecResult::kOk) return run;
    if (decoder.IsFinished()) break;
    const int k = decoder.NeededStream();
    if (k == Bcj2Decoder::kNumStreams) {
      Check(written > 0 || maxPiece != 0);
      continue;
    }
    Check(maxPiece != 0);  // with everything given and ended, a request is damage
    Bcj2Decoder::Input& input = in[k];
    const size_t n = std::min<size_t>(rng() % maxPiece + 1, streams[k].size() - given[k]);
    // A fresh buffer of exactly the bytes not yet taken plus the new piece.
    std::vector<uint8_t> next(held[k].begin() + static_cast<std::ptrdiff_t>(input.pos), held[k].end());
    next.insert(next.end(), streams[k].begin() + static_cast<std::ptrdiff_t>(given[k]),
                streams[k].begin() + static_cast<std::ptrdiff_t>(given[k] + n));
    given[k] += n;
    held[k].swap(next);
    input.data = held[k].data();
    input.size = held[k].size();
    input.pos = 0;
    input.end = n == 0;
  }
  run.finished = true;
  Check(run.output.size() == outSize);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeaderBytes) return 0;
  const uint32_t outSize = Field(data, 3);
  size_t sizes[3] = {Field(data + 3, 3), Field(data + 6, 2), Field(data + 8, 2)};
  const size_t maxPiece = data[10] % 64 + 1;
  const uint32_t seed = data[11];
  const uint8_t* p = data + kHeaderBytes;
  size_t left = size - kHeaderBytes;
  Bytes streams[Bcj2Decoder::kNumStreams];
  for (int k = 0; k < 3; ++k) {
    const size_t n = std::min(sizes[k], left);
    streams[k].assign(p, p + n);
    p += n;
    left -= n;
  }
  streams[Bcj2Decoder::kRangeCoded].assign(p, p + left);

  const Run whole = Decode(streams, outSize, 0, 1u << 16, seed);
  const Run pieces = Decode(streams, outSize, maxPiece, Bcj2Decoder::kMinOutput + seed % 13, seed);
  Check(whole.finished == pieces.finished);
  Check(whole.output == pieces.output);
  const Run words = Decode(streams, outSize, 0, 1u << 16, seed, Bcj2Decoder::Scan::kWords);
  Check(whole.finished == words.finished);
  Check(whole.output == words.output);
  return 0;
}
