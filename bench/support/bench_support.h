// What the codec benchmarks share: the mixed corpus of real files, our decoders
// driven over a whole stream, the best of several timed runs, and the line that
// prints a ratio against the reference.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "codec/codec_result.h"
#include "codec/crc32.h"

constexpr size_t kBenchMiB = size_t{1} << 20;
// Our decoders get their input in pieces of this size (and the references
// theirs, with output buffers of the same size).
constexpr size_t kBenchPiece = kBenchMiB;

// Files under /usr/lib and /usr/share, in a seeded shuffle of path order, at
// most 512 KiB of each: binaries, libraries, text, scripts and data files side
// by side. Throws when the machine holds fewer than `size` bytes of them.
std::vector<uint8_t> MixedCorpus(size_t size);

double BestSeconds(int repeats, const std::function<void()>& run);

// One line: both throughputs over `bytes` and the ratio ours / reference.
void Report(const char* what, size_t bytes, double ours, double reference, const char* refName);

// Counts what our decoders deliver, and checks it when asked.
class CrcSink : public IDecodedSink {
 public:
  int32_t Put(const uint8_t* data, size_t size) override {
    if (checking) crc = Crc32Update(crc, data, size);
    total += size;
    return 0;
  }
  bool checking = false;
  uint32_t crc = kCrc32Init;
  uint64_t total = 0;
};

// Decodes `stream` with one of our codec decoders in pieces of kBenchPiece;
// returns the output's CRC-32 when `check`, and throws on any failure.
template <typename Decoder>
uint32_t DecodeWith(Decoder& decoder, const std::vector<uint8_t>& props, const std::vector<uint8_t>& stream,
                    uint64_t size, bool check) {
  if (decoder.Init(props.data(), props.size(), size) != CodecResult::kOk) throw std::runtime_error("init");
  CrcSink sink;
  sink.checking = check;
  size_t pos = 0;
  while (!decoder.IsFinished()) {
    const size_t piece = std::min(kBenchPiece, stream.size() - pos);
    size_t used = 0;
    const bool end = pos + piece == stream.size();
    if (decoder.Decode(stream.data() + pos, piece, &used, end, sink) != CodecResult::kOk)
      throw std::runtime_error("our decoder failed");
    pos += used;
    if (end && !decoder.IsFinished()) throw std::runtime_error("our decoder did not finish");
  }
  if (sink.total != size) throw std::runtime_error("our decoder's size differs");
  return sink.crc ^ 0xFFFFFFFFu;
}

// DecodeWith on a decoder of its own.
template <typename Decoder>
uint32_t DecodeOurs(const std::vector<uint8_t>& props, const std::vector<uint8_t>& stream, uint64_t size,
                    bool check) {
  Decoder decoder;
  return DecodeWith(decoder, props, stream, size, check);
}
