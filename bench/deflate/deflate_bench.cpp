// Inflate throughput of our Deflate decoder against zlib's, side by side in one
// process on the same raw deflate streams; prints ours / zlib ratios.
//   deflate_bench [corpus MiB (default 56)] [repeats (default 3)]
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "codec/crc32.h"
#include "codec/deflate_decoder.h"
#include "tests/native/codec/deflate_test_encoder.h"

namespace {

// zlib gets its input in the pieces ours gets, and inflates into an output
// buffer of the same size.
void InflateZlib(const Bytes& stream, uint64_t size) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
  static Bytes out(kBenchPiece);
  size_t pos = 0;
  uint64_t total = 0;
  for (;;) {
    if (z.avail_in == 0 && pos < stream.size()) {
      const size_t piece = std::min(kBenchPiece, stream.size() - pos);
      z.next_in = const_cast<Bytef*>(stream.data() + pos);
      z.avail_in = static_cast<uInt>(piece);
      pos += piece;
    }
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int ret = inflate(&z, Z_NO_FLUSH);
    total += out.size() - z.avail_out;
    if (ret == Z_STREAM_END) break;
    if (ret != Z_OK) throw std::runtime_error("zlib failed");
  }
  inflateEnd(&z);
  if (total != size) throw std::runtime_error("zlib's size differs");
}

void Bench(const char* name, const Bytes& data, int level, int repeats) {
  const Bytes stream = ZlibDeflate(data, level, Z_DEFAULT_STRATEGY);
  if (DecodeOurs<DeflateDecoder>({}, stream, data.size(), true) != Crc32(data.data(), data.size()))
    throw std::runtime_error("our output differs from the source");
  std::printf("%s: %.1f MiB, level %d, packed %.1f MiB\n", name, static_cast<double>(data.size()) / kBenchMiB,
              level, static_cast<double>(stream.size()) / kBenchMiB);
  const double ours = BestSeconds(repeats, [&] { DecodeOurs<DeflateDecoder>({}, stream, data.size(), false); });
  const double ref = BestSeconds(repeats, [&] { InflateZlib(stream, data.size()); });
  Report((std::string("inflate ") + name + " L" + std::to_string(level)).c_str(), data.size(), ours, ref, "zlib");
}

}  // namespace

int main(int argc, char** argv) {
  const size_t corpusMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 56;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  try {
    const Bytes mixed = MixedCorpus(corpusMiB * kBenchMiB);
    Bench("mixed", mixed, 6, repeats);
    Bench("mixed", mixed, 1, repeats);
    Bench("mixed", mixed, 9, repeats);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "deflate_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
