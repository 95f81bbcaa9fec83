// What the codec benchmarks share: the mixed corpus of real files, our decoders
// driven over a whole stream, the best of several timed runs, and the line that
// prints a ratio against the reference.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/bcj2_decoder.h"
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

// The wall time of a shell command, best of `repeats`; throws when it fails.
double RunSeconds(const std::string& command, int repeats);

// Runs `run` while a thread beside it samples the heap every millisecond (the
// malloc'ed and mmapped bytes over those held before), and prints the most held,
// `what` naming the run, with the most the process's memory budget has had out.
void ReportPeakMemory(const char* what, const std::function<void()>& run);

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

// The whole file at `path`; throws when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const char* path);
// Writes `bytes` as the whole file at `path`; throws when it cannot be written.
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// A .lzma file (xz --format=lzma): the 13-byte header of properties, dictionary and
// size, then the raw stream. An unknown size (xz leaves it to the end marker) is
// learnt by one decode, so timed runs decode to it as a 7z folder does.
struct LzmaFile {
  std::vector<uint8_t> props;  // the 5 bytes of 7z's LZMA coder properties
  std::vector<uint8_t> stream;
  uint64_t size = 0;
};
LzmaFile ReadLzmaFile(const char* path);

// The BCJ2 decoder alone over its four streams (in Bcj2Decoder::Stream order), into
// 64 KiB of output at a time, with the given scan; the CRC-32 of what it gives when
// `check`. Throws on any failure.
uint32_t DecodeBcj2Alone(const std::vector<uint8_t> (&streams)[Bcj2Decoder::kNumStreams], uint64_t size,
                         Bcj2Decoder::Scan scan, bool check);
