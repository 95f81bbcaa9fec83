// The mixed corpus, the timing and the report line of the codec benchmarks.
#include "bench_support.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/memory_budget.h"
#include "codec/lzma_decoder.h"

namespace fs = std::filesystem;

// Collects the paths under both roots, puts them in a reproducible order and appends the head of
// each until `size` bytes are there. Each chunk is capped by what is still missing, so the result
// is exactly `size` long, and an unchanged set of files gives the same corpus on each run.
std::vector<uint8_t> MixedCorpus(size_t size) {
  std::vector<fs::path> files;
  for (const char* root : {"/usr/lib", "/usr/share"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         it != end; it.increment(ec)) {
      if (ec) break;
      // is_regular_file follows links, so without the symlink test a library would be taken again
      // through each link to it.
      if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->file_size(ec) > 256) files.push_back(it->path());
    }
  }
  // Directory iteration has no specified order; sorting gives the seeded shuffle a fixed starting
  // point.
  std::sort(files.begin(), files.end());
  // Interleave the two roots' order so the sample is not all of one kind.
  std::mt19937 rng(12345);
  std::shuffle(files.begin(), files.end(), rng);
  std::vector<uint8_t> out;
  out.reserve(size);
  for (const fs::path& p : files) {
    std::ifstream f(p, std::ios::binary);
    // With 100 KiB still missing, the chunk is 100 KiB even if the file is longer.
    std::vector<uint8_t> chunk(std::min<size_t>(512 * 1024, size - out.size()));
    f.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    // gcount is what was really read: a file shorter than its chunk adds just its own bytes, one
    // that did not open adds none.
    out.insert(out.end(), chunk.begin(), chunk.begin() + f.gcount());
    if (out.size() >= size) break;
  }
  if (out.size() < size) throw std::runtime_error("not enough files for the corpus");
  return out;
}

// Keeps the minimum, the run least disturbed by other load. With `repeats` at 0 or below nothing
// runs and the result stays 1e30.
double BestSeconds(int repeats, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

double RunSeconds(const std::string& command, int repeats) {
  // The time includes starting the shell. A non-zero status throws out of BestSeconds, so a failed
  // command never yields a time.
  return BestSeconds(repeats, [&] {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  });
}

namespace {

// The malloc'ed and mmapped bytes held: glibc's count (0 where there is none).
int64_t HeapBytes() {
#if defined(__GLIBC__)
  const struct mallinfo2 m = mallinfo2();
  // uordblks leaves out blocks that malloc served by mmap, as it does for large buffers; hblkhd
  // adds them.
  return static_cast<int64_t>(m.uordblks + m.hblkhd);
#else
  return 0;
#endif
}

}  // namespace

void ReportPeakMemory(const char* what, const std::function<void()>& run) {
  const int64_t baseline = HeapBytes();
  std::atomic<bool> done{false};
  // Starting at 0 means a heap that shrinks below the baseline reports 0, not a negative peak.
  std::atomic<int64_t> peak{0};
  // The budget's own peak counts from the process's start: this run's is sampled.
  std::atomic<uint64_t> budgetPeak{0};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max<int64_t>(peak, HeapBytes() - baseline);
      budgetPeak = std::max<uint64_t>(budgetPeak, ProcessMemoryBudget().Held());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  run();
  done = true;
  // Joined before the peaks are read, so no later sample changes them and the thread's references
  // to these locals are finished with.
  sampler.join();
  std::printf("  heap held while %s: at most %lld MiB; held against the budget at most %llu MiB (budget %llu MiB)\n",
              what, static_cast<long long>(peak >> 20), static_cast<unsigned long long>(budgetPeak >> 20),
              static_cast<unsigned long long>(ProcessMemoryBudget().Limit() >> 20));
}

void Report(const char* what, size_t bytes, double ours, double reference, const char* refName) {
  const double mib = static_cast<double>(bytes) / kBenchMiB;
  // The arguments are times, so the throughput ratio is reference / ours: 24 MiB in 0.5 s against
  // 1 s prints 48.0, 24.0 and 2.00x.
  std::printf("%-24s ours %8.1f MiB/s   %-7s %8.1f MiB/s   ratio ours/%s = %.2fx\n", what, mib / ours,
              refName, mib / reference, refName, reference / ours);
}

std::vector<uint8_t> ReadFileBytes(const char* path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error(std::string("cannot open ") + path);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

LzmaFile ReadLzmaFile(const char* path) {
  const std::vector<uint8_t> file = ReadFileBytes(path);
  constexpr size_t kHeader = 13;
  if (file.size() < kHeader) throw std::runtime_error(std::string("not a .lzma file: ") + path);
  LzmaFile f;
  f.props.assign(file.begin(), file.begin() + 5);
  // Little-endian, from header bytes 5 to 12: 00 00 01 followed by zeros gives 65536. The |=
  // relies on `size` starting at 0.
  for (int i = 0; i < 8; ++i) f.size |= uint64_t{file[5 + i]} << (8 * i);
  f.stream.assign(file.begin() + kHeader, file.end());
  if (f.size == LzmaDecoder::kUnknownUnpackSize) {
    LzmaDecoder decoder;
    CrcSink counter;
    size_t used = 0;
    // The stream goes in whole with the end flag set, and kOk is not enough: the decoder must also
    // report itself finished before the counted total is taken as the size.
    if (decoder.Init(f.props.data(), f.props.size(), f.size) != CodecResult::kOk ||
        decoder.Decode(f.stream.data(), f.stream.size(), &used, true, counter) != CodecResult::kOk ||
        !decoder.IsFinished())
      throw std::runtime_error(std::string("our decoder failed on ") + path);
    f.size = counter.total;
  }
  return f;
}

uint32_t DecodeBcj2Alone(const std::vector<uint8_t> (&streams)[Bcj2Decoder::kNumStreams], uint64_t size,
                         Bcj2Decoder::Scan scan, bool check) {
  Bcj2Decoder decoder(scan);
  decoder.Init(size);
  Bcj2Decoder::Input in[Bcj2Decoder::kNumStreams];
  // Every stream is complete and marked as ended, so a decoder that runs short returns kCorrupt
  // instead of asking for more.
  for (int k = 0; k < Bcj2Decoder::kNumStreams; ++k) in[k] = {streams[k].data(), streams[k].size(), 0, true};
  // Static, so it is shared by all calls: two threads must not run this function at once.
  static uint8_t out[64 * 1024];
  uint32_t crc = kCrc32Init;
  while (!decoder.IsFinished()) {
    size_t used = 0;
    if (decoder.Decode(in, out, sizeof out, &used) != CodecResult::kOk) throw std::runtime_error("BCJ2 decoder failed");
    if (check) crc = Crc32Update(crc, out, used);
    // Guards against looping forever on kOk without output. The IsFinished test lets through a
    // last call that only completes the stream, as when `size` is 0.
    if (used == 0 && !decoder.IsFinished()) throw std::runtime_error("BCJ2 decoder made no progress");
  }
  return crc ^ 0xFFFFFFFFu;
}
