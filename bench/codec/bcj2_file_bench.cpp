// The BCJ2 decoder alone with each block scan this processor runs (64 bytes by SSE2,
// 8 in a word), side by side over the same four streams, and its share of the
// folder's one-thread decode (the three LZMA streams before it decoded alone, from
// .lzma files, plus BCJ2). Built natively and for i686 (run under Wine by
// bench/codec/i686_bench.sh); the native build writes the streams first:
//   bcj2_file_bench --write DIR [MiB (default 56)]  (native: x86-64 code from the system)
//   bcj2_file_bench DIR [repeats (default 5)]
// DIR holds main, call, jump and range (the raw streams) and main.lzma, call.lzma,
// jump.lzma (the script packs them with xz).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "codec/bcj2_decoder.h"
#include "codec/lzma_decoder.h"
#if defined(DECODER_BENCH_WRITER)
#include "tests/support/bcj2_encoder.h"
#include "tests/support/machine_code.h"
#endif

namespace {

const char* const kNames[Bcj2Decoder::kNumStreams] = {"main", "call", "jump", "range"};

#if defined(DECODER_BENCH_WRITER)
void Write(const std::string& dir, size_t mib) {
  const std::vector<uint8_t> code = sevenz::X86_64Code(mib * kBenchMiB);
  const sevenz::Bcj2Streams s = sevenz::EncodeBcj2(code);
  const std::vector<uint8_t>* streams[] = {&s.main, &s.call, &s.jump, &s.range};
  for (int k = 0; k < Bcj2Decoder::kNumStreams; ++k) WriteFileBytes(dir + "/" + kNames[k], *streams[k]);
  std::ofstream(dir + "/size") << code.size() << "\n";
}
#endif

void Bench(const std::string& dir, int repeats) {
  std::vector<uint8_t> streams[Bcj2Decoder::kNumStreams];
  for (int k = 0; k < Bcj2Decoder::kNumStreams; ++k) streams[k] = ReadFileBytes((dir + "/" + kNames[k]).c_str());
  uint64_t size = 0;
  std::ifstream(dir + "/size") >> size;
  if (size == 0) throw std::runtime_error("no size file");
  // The folder's LZMA part: the main, call and jump streams, each decoded alone.
  double lzma = 0;
  for (int k = Bcj2Decoder::kMain; k <= Bcj2Decoder::kJump; ++k) {
    const LzmaFile f = ReadLzmaFile((dir + "/" + kNames[k] + ".lzma").c_str());
    if (f.size != streams[k].size()) throw std::runtime_error("a .lzma file does not hold its stream");
    lzma += BestSeconds(repeats, [&] { DecodeOurs<LzmaDecoder>(f.props, f.stream, f.size, false); });
  }
  const double mib = static_cast<double>(size) / kBenchMiB;
  std::printf("%.1f MiB of code: its LZMA streams alone %.3f s\n", mib, lzma);
  const struct {
    Bcj2Decoder::Scan scan;
    const char* name;
  } scans[] = {{Bcj2Decoder::Scan::kWords, "words"}, {Bcj2Decoder::Scan::kSse2, "SSE2"}};
  double words = 0;
  for (const auto& s : scans) {
    if (!Bcj2Decoder::Runs(s.scan)) continue;
    const uint32_t crc = DecodeBcj2Alone(streams, size, s.scan, true);
    const double t = BestSeconds(repeats, [&] { DecodeBcj2Alone(streams, size, s.scan, false); });
    if (s.scan == Bcj2Decoder::Scan::kWords) words = t;
    std::printf("BCJ2 %-6s %8.1f MiB/s, %.1f%% of the folder (crc %08x)", s.name, mib / t, 100.0 * t / (lzma + t),
                crc);
    if (s.scan != Bcj2Decoder::Scan::kWords) std::printf("; ratio %s/words = %.2fx", s.name, words / t);
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc >= 3 && std::strcmp(argv[1], "--write") == 0) {
#if defined(DECODER_BENCH_WRITER)
      Write(argv[2], argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 56);
      return 0;
#else
      throw std::runtime_error("this build has no BCJ2 encoder: write the streams with the native one");
#endif
    }
    if (argc < 2) {
      std::fprintf(stderr, "usage: bcj2_file_bench [--write] DIR [repeats | MiB]\n");
      return 2;
    }
    Bench(argv[1], argc > 2 ? std::atoi(argv[2]) : 5);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bcj2_file_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
