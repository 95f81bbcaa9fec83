// BZip2 decoding: ours on one thread and on four against libbz2, side by side in
// one run on the same streams of the mixed corpus, at levels 9 and 1.
//   bzip2_bench [MiB of corpus, default 56] [repeats, default 3]
#include <bzlib.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "archive/bzip2_coder.h"
#include "bench_support.h"
#include "bzip2_reference.h"

namespace {

// libbz2 in pieces of kBenchPiece, into an output buffer of that size.
uint64_t DecodeLibbz2(const Bytes& stream) {
  bz_stream z{};
  if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) throw std::runtime_error("libbz2 init");
  Bytes out(kBenchPiece);
  uint64_t total = 0;
  size_t pos = 0;
  for (int rc = BZ_OK; rc != BZ_STREAM_END;) {
    if (z.avail_in == 0) {
      const size_t piece = std::min(kBenchPiece, stream.size() - pos);
      z.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(stream.data() + pos));
      z.avail_in = static_cast<unsigned int>(piece);
      pos += piece;
    }
    z.next_out = reinterpret_cast<char*>(out.data());
    z.avail_out = static_cast<unsigned int>(out.size());
    rc = BZ2_bzDecompress(&z);
    if (rc != BZ_OK && rc != BZ_STREAM_END) throw std::runtime_error("libbz2 failed");
    total += out.size() - z.avail_out;
  }
  BZ2_bzDecompressEnd(&z);
  return total;
}

template <uint32_t kThreads>
struct Bzip2On : Bzip2ThreadedDecoder {
  Bzip2On() { SetThreads(kThreads); }
};

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 56;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const Bytes data = MixedCorpus(mib * kBenchMiB);
  const Bytes none;
  for (int level : {9, 1}) {
    const Bytes stream = Bzip2Compress(data, level);
    if (DecodeLibbz2(stream) != data.size() ||
        DecodeOurs<Bzip2On<4>>(none, stream, data.size(), true) != DecodeOurs<Bzip2On<1>>(none, stream, data.size(), true))
      throw std::runtime_error("the decoders disagree");
    std::printf("level %d: %.1f MiB packed to %.1f MiB\n", level, data.size() / double(kBenchMiB),
                stream.size() / double(kBenchMiB));
    // Interleaved, so that a change in the machine's load moves every side alike.
    double ref = 1e30, one = 1e30, four = 1e30;
    for (int round = 0; round < 2; ++round) {
      ref = std::min(ref, BestSeconds(repeats, [&] { DecodeLibbz2(stream); }));
      one = std::min(one, BestSeconds(repeats, [&] { DecodeOurs<Bzip2On<1>>(none, stream, data.size(), false); }));
      four = std::min(four, BestSeconds(repeats, [&] { DecodeOurs<Bzip2On<4>>(none, stream, data.size(), false); }));
    }
    Report("BZip2 decode, 1 thread", data.size(), one, ref, "libbz2");
    Report("BZip2 decode, 4 threads", data.size(), four, ref, "libbz2");
  }
  return 0;
}
