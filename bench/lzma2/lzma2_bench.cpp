// Block-parallel LZMA2 against our one-thread decoder and against xz: a stream of
// real files in dictionary-reset blocks (4 x an 8 MiB dictionary, as a
// multi-threaded encoder writes them), decoded with 1, 2, 4 and 8 threads; and the
// same files as a multi-block .xz, decoded by `xz -dc -T N` from tmpfs.
//   lzma2_bench [MiB=256] [repeats=2]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/lzma2_coder.h"
#include "bench/support/bench_support.h"
#include "codec/lzma2_decoder.h"
#include "tests/support/sevenz_encoders.h"

namespace {

constexpr uint32_t kDictionary = 8u << 20;
constexpr uint64_t kBlock = 4 * uint64_t{kDictionary};

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 2;
  const std::vector<uint8_t> data = MixedCorpus(mib * kBenchMiB);
  sevenz::LzmaOptions options;
  options.dict_size = kDictionary;
  options.preset = 6;
  options.block_size = kBlock;
  const std::vector<uint8_t> stream = sevenz::EncodeLzma2(data, options);
  const std::vector<uint8_t> props = {sevenz::Lzma2DictionaryByte(kDictionary)};
  std::printf("%zu MiB of real files, LZMA2 blocks of %llu MiB (dictionary 8 MiB): %zu MiB packed, %ld cores\n",
              mib, static_cast<unsigned long long>(kBlock >> 20), stream.size() >> 20, sysconf(_SC_NPROCESSORS_ONLN));

  {
    Lzma2ThreadedDecoder decoder;
    decoder.SetThreads(8);
    if (DecodeWith(decoder, props, stream, data.size(), true) != (Crc32Update(kCrc32Init, data.data(), data.size()) ^ 0xFFFFFFFFu))
      throw std::runtime_error("our output differs");
  }
  const double plain = BestSeconds(repeats, [&] {
    Lzma2Decoder decoder;
    DecodeWith(decoder, props, stream, data.size(), false);
  });
  std::printf("  one-thread decoder (Lzma2Decoder): %.3f s, %.0f MiB/s\n", plain, data.size() / plain / kBenchMiB);

  // The same files as .xz of 32 MiB blocks, made and read from tmpfs.
  char dir[] = "/dev/shm/lzma2_bench_XXXXXX";
  const bool haveDir = mkdtemp(dir) != nullptr;
  bool haveXz = false;
  if (haveDir) {
    const std::string raw = std::string(dir) + "/corpus", xz = raw + ".xz";
    WriteFileBytes(raw, data);
    haveXz = std::system(("xz -T8 --block-size=32MiB -6 -k -q " + raw + " 2>/dev/null").c_str()) == 0;
    std::remove(raw.c_str());
  }
  const std::string xzFile = std::string(dir) + "/corpus.xz";
  double single = 0;
  for (uint32_t threads : {1u, 2u, 4u, 8u}) {
    const double ours = BestSeconds(repeats, [&] {
      Lzma2ThreadedDecoder decoder;
      decoder.SetThreads(threads);
      DecodeWith(decoder, props, stream, data.size(), false);
    });
    if (threads == 1) single = ours;
    std::printf("  %u thread%s: ours %.3f s (%.0f MiB/s), %.2fx our one-thread time", threads, threads > 1 ? "s" : "",
                ours, data.size() / ours / kBenchMiB, single / ours);
    if (threads == 1) std::printf(" (%.2fx Lzma2Decoder's)", plain / ours);
    if (haveXz) {
      const double xz = RunSeconds("xz -dc -T" + std::to_string(threads) + " " + xzFile + " >/dev/null", repeats);
      std::printf("; xz -dc -T%u %.3f s, ours/xz %.2fx", threads, xz, xz / ours);
    }
    std::printf("\n");
  }
  if (!haveXz) std::printf("  (no xz: the xz side is left out)\n");

  // The heap the decoder holds at most while it decodes with 8 threads.
  ReportPeakMemory("decoding with 8 threads", [&] {
    Lzma2ThreadedDecoder decoder;
    decoder.SetThreads(8);
    DecodeWith(decoder, props, stream, data.size(), false);
  });

  // Stop latency: the sink refuses once half the output is through, with blocks in
  // flight on every worker; the time until Decode returns is what the stop waits
  // for (the running blocks finish, the others are dropped), all workers joined.
  {
    class StoppingSink final : public IDecodedSink {
     public:
      explicit StoppingSink(uint64_t at) : at_(at) {}
      int32_t Put(const uint8_t*, size_t size) override {
        if (taken_ + size > at_) {
          refused = std::chrono::steady_clock::now();
          return 1;
        }
        taken_ += size;
        return 0;
      }
      std::chrono::steady_clock::time_point refused;

     private:
      uint64_t at_;
      uint64_t taken_ = 0;
    } sink(data.size() / 2);
    Lzma2ThreadedDecoder decoder;
    decoder.SetThreads(8);
    if (decoder.Init(props.data(), props.size(), data.size()) != CodecResult::kOk) throw std::runtime_error("init");
    size_t used = 0;
    CodecResult r = CodecResult::kOk;
    for (size_t pos = 0; r == CodecResult::kOk && pos < stream.size(); pos += used) {
      const size_t piece = std::min(kBenchPiece, stream.size() - pos);
      r = decoder.Decode(stream.data() + pos, piece, &used, pos + piece == stream.size(), sink);
    }
    const double latency = std::chrono::duration<double>(std::chrono::steady_clock::now() - sink.refused).count();
    std::printf("  stop at half the output, 8 threads: Decode returned %.3f s after the refusal (one block alone: %.3f s)\n",
                latency, single * static_cast<double>(kBlock) / static_cast<double>(data.size()));
  }
  if (haveDir) {
    std::remove(xzFile.c_str());
    rmdir(dir);
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("  peak resident set of this process (corpus, stream and decoders): %ld MiB\n", usage.ru_maxrss >> 10);
  return 0;
}
