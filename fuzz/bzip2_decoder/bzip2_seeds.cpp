// Writes libbz2-encoded seeds for the bzip2 fuzzer, in the layout it reads.
//   bzip2_seeds FOLDER
#include <bzlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Sample(int kind, size_t size) {
  std::mt19937 rng(static_cast<uint32_t>(kind * 17 + size));
  std::vector<uint8_t> v;
  const char text[] = "blocks sorted, moved to front, and coded in groups of fifty; ";
  while (v.size() < size) {
    if (kind == 0) v.push_back(static_cast<uint8_t>(text[v.size() % (sizeof text - 1)]));
    else if (kind == 1) v.push_back(static_cast<uint8_t>(rng()));
    else v.push_back(static_cast<uint8_t>(rng() % 8 == 0 ? rng() : v.size() / 300));  // long runs
  }
  return v;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int level) {
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 50 + 1024);
  std::vector<uint8_t> out(size);
  char none = 0;
  char* source = data.empty() ? &none : reinterpret_cast<char*>(const_cast<uint8_t*>(data.data()));
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, source,
                               static_cast<unsigned int>(data.size()), level, 0, 0) != BZ_OK)
    return {};
  out.resize(size);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::filesystem::create_directories(argv[1]);
  // Two streams back to back when `streams` is 2; level-1 blocks are 100 kB.
  const struct { int kind; size_t size; int level; int streams; } seeds[] = {
      {0, 0, 9, 1}, {0, 1, 1, 1}, {0, 3000, 9, 1}, {1, 2000, 1, 2},
      {2, 30000, 5, 1}, {0, 150000, 1, 1}, {2, 250000, 1, 2},
  };
  int n = 0;
  for (const auto& s : seeds) {
    const std::vector<uint8_t> data = Sample(s.kind, s.size);
    const std::vector<uint8_t> stream = Compress(data, s.level);
    if (stream.empty()) return 1;
    std::vector<uint8_t> input;
    const uint32_t size = static_cast<uint32_t>(data.size() * s.streams);
    for (int i = 0; i < 3; ++i) input.push_back(static_cast<uint8_t>(size >> (8 * i)));
    input.push_back(static_cast<uint8_t>(n * 7 + 1));  // cut seed
    for (int i = 0; i < s.streams; ++i) input.insert(input.end(), stream.begin(), stream.end());
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(input.data(), 1, input.size(), f) != input.size()) return 1;
    std::fclose(f);
  }
  return 0;
}
