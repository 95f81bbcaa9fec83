// Our LZMA decoder over one .lzma file, best of N: built natively and for i686,
// where no reference library runs, so builds are compared with each other on the
// same file (bench/codec/i686_bench.sh).
//   lzma_file_bench FILE [repeats (default 5)]
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "bench_support.h"
#include "codec/lzma_decoder.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: lzma_file_bench FILE [repeats]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
  try {
    const LzmaFile f = ReadLzmaFile(argv[1]);
    const uint32_t crc = DecodeOurs<LzmaDecoder>(f.props, f.stream, f.size, true);
    const double seconds = BestSeconds(repeats, [&] { DecodeOurs<LzmaDecoder>(f.props, f.stream, f.size, false); });
    const double mib = static_cast<double>(f.size) / kBenchMiB;
    std::printf("%.1f MiB in %.3f s: %.1f MiB/s (crc %08x)\n", mib, seconds, mib / seconds, crc);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lzma_file_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
