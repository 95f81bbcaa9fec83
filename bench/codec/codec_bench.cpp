// Decode throughput of our LZMA, LZMA2 and CRC-32 against liblzma and zlib, run
// side by side in one process on the same data; prints ours / reference ratios.
//   codec_bench [corpus MiB (default 56)] [repeats (default 3)]
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "codec/crc32.h"
#include "codec/lzma2_decoder.h"
#include "codec/lzma_decoder.h"
#include "tests/support/sevenz_encoders.h"

namespace {

using sevenz::Bytes;

constexpr size_t kMiB = kBenchMiB;
// liblzma gets its input in pieces of kBenchPiece, as ours does, and writes
// into an output buffer of the same size.
constexpr size_t kPiece = kBenchPiece;

Bytes RandomData(size_t size) {
  std::mt19937_64 rng(7);
  Bytes out(size);
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t v = rng();
    std::copy(reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 8, out.begin() + i);
  }
  return out;
}

lzma_options_lzma Options() {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);  // normal mode, 8 MiB dictionary
  return opt;
}

void DecodeLiblzma(lzma_vli filter, const Bytes& stream, uint64_t size) {
  lzma_options_lzma opt = Options();
  lzma_filter filters[2] = {{filter, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&strm, filters) != LZMA_OK) throw std::runtime_error("liblzma decoder");
  static Bytes out(kPiece);
  size_t pos = 0;
  uint64_t total = 0;
  for (;;) {
    if (strm.avail_in == 0 && pos < stream.size()) {
      const size_t piece = std::min(kPiece, stream.size() - pos);
      strm.next_in = stream.data() + pos;
      strm.avail_in = piece;
      pos += piece;
    }
    strm.next_out = out.data();
    strm.avail_out = out.size();
    const lzma_ret ret = lzma_code(&strm, pos == stream.size() ? LZMA_FINISH : LZMA_RUN);
    total += out.size() - strm.avail_out;
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) throw std::runtime_error("liblzma failed");
  }
  lzma_end(&strm);
  if (total != size) throw std::runtime_error("liblzma's size differs");
}

void BenchLzma(const char* name, const Bytes& data, int repeats) {
  const lzma_options_lzma opt = Options();
  // The LZMA stream ends with a marker: liblzma's raw decoder needs it.
  const sevenz::LzmaOptions options{opt.lc, opt.lp, opt.pb, opt.dict_size, 6, true};
  Bytes lzma1, lzma2;
  std::thread t([&] { lzma2 = sevenz::EncodeLzma2(data, options); });
  lzma1 = sevenz::EncodeLzma(data, options);
  t.join();
  const Bytes props1 = sevenz::LzmaProperties(options);
  const Bytes props2 = {sevenz::Lzma2DictionaryByte(opt.dict_size)};
  const uint32_t expected = Crc32(data.data(), data.size());
  if (DecodeOurs<LzmaDecoder>(props1, lzma1, data.size(), true) != expected ||
      DecodeOurs<Lzma2Decoder>(props2, lzma2, data.size(), true) != expected)
    throw std::runtime_error("our output differs from the source");
  std::printf("%s: %.1f MiB, LZMA packed %.1f MiB, LZMA2 packed %.1f MiB\n", name,
              static_cast<double>(data.size()) / kMiB, static_cast<double>(lzma1.size()) / kMiB,
              static_cast<double>(lzma2.size()) / kMiB);
  const double ours1 = BestSeconds(repeats, [&] { DecodeOurs<LzmaDecoder>(props1, lzma1, data.size(), false); });
  const double ref1 = BestSeconds(repeats, [&] { DecodeLiblzma(LZMA_FILTER_LZMA1, lzma1, data.size()); });
  Report((std::string("LZMA  ") + name).c_str(), data.size(), ours1, ref1, "liblzma");
  const double ours2 = BestSeconds(repeats, [&] { DecodeOurs<Lzma2Decoder>(props2, lzma2, data.size(), false); });
  const double ref2 = BestSeconds(repeats, [&] { DecodeLiblzma(LZMA_FILTER_LZMA2, lzma2, data.size()); });
  Report((std::string("LZMA2 ") + name).c_str(), data.size(), ours2, ref2, "liblzma");
}

// Over `data` in blocks of `block` bytes, each block checked `passes` times in a
// row: small blocks stay in cache, as the decoder's output does when the writer
// checks it; the whole corpus at once shows the memory-bound case.
void BenchCrc(const char* what, const Bytes& data, size_t block, int passes, int repeats) {
  volatile uint32_t sink = 0;
  if (Crc32(data.data(), data.size()) != crc32(0, data.data(), static_cast<uInt>(data.size())))
    throw std::runtime_error("CRC-32 differs from zlib");
  auto run = [&](const std::function<uint32_t(const uint8_t*, size_t)>& fn) {
    return BestSeconds(repeats, [&] {
      for (size_t at = 0; at < data.size(); at += block)
        for (int p = 0; p < passes; ++p) sink = sink + fn(data.data() + at, std::min(block, data.size() - at));
    });
  };
  const double ours = run([](const uint8_t* p, size_t n) { return Crc32(p, n); });
  const double ref = run([](const uint8_t* p, size_t n) {
    return static_cast<uint32_t>(crc32(0, p, static_cast<uInt>(n)));
  });
  Report(what, data.size() * static_cast<size_t>(passes), ours, ref, "zlib");
}

}  // namespace

int main(int argc, char** argv) {
  const size_t corpusMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 56;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  try {
    const Bytes mixed = MixedCorpus(corpusMiB * kMiB);
    BenchCrc("CRC-32 64 KiB blocks", mixed, 64 * 1024, 8, repeats);
    BenchCrc("CRC-32 whole corpus", mixed, mixed.size(), 1, repeats * 3);
    BenchLzma("mixed", mixed, repeats);
    BenchLzma("random", RandomData(16 * kMiB), repeats);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "codec_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
