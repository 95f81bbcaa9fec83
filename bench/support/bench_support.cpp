// The mixed corpus, the timing and the report line of the codec benchmarks.
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

std::vector<uint8_t> MixedCorpus(size_t size) {
  std::vector<fs::path> files;
  for (const char* root : {"/usr/lib", "/usr/share"}) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         it != end; it.increment(ec)) {
      if (ec) break;
      if (it->is_regular_file(ec) && !it->is_symlink(ec) && it->file_size(ec) > 256) files.push_back(it->path());
    }
  }
  std::sort(files.begin(), files.end());
  // Interleave the two roots' order so the sample is not all of one kind.
  std::mt19937 rng(12345);
  std::shuffle(files.begin(), files.end(), rng);
  std::vector<uint8_t> out;
  out.reserve(size);
  for (const fs::path& p : files) {
    std::ifstream f(p, std::ios::binary);
    std::vector<uint8_t> chunk(std::min<size_t>(512 * 1024, size - out.size()));
    f.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    out.insert(out.end(), chunk.begin(), chunk.begin() + f.gcount());
    if (out.size() >= size) break;
  }
  if (out.size() < size) throw std::runtime_error("not enough files for the corpus");
  return out;
}

double BestSeconds(int repeats, const std::function<void()>& run) {
  double best = 1e30;
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void Report(const char* what, size_t bytes, double ours, double reference, const char* refName) {
  const double mib = static_cast<double>(bytes) / kBenchMiB;
  std::printf("%-24s ours %8.1f MiB/s   %-7s %8.1f MiB/s   ratio ours/%s = %.2fx\n", what, mib / ours,
              refName, mib / reference, refName, reference / ours);
}
