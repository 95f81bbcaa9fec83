// Writes liblzma-encoded seeds for the LZMA or LZMA2 fuzzer.
//   lzma_seeds lzma|lzma2 FOLDER
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "input_layout.h"
#include "tests/support/sevenz_encoders.h"

namespace {

std::vector<uint8_t> Sample(int kind, size_t size) {
  std::mt19937 rng(static_cast<uint32_t>(kind * 31 + size));
  std::vector<uint8_t> v;
  const char* text = "the window of the decoder holds the last bytes; ";
  while (v.size() < size) {
    if (kind == 0) v.push_back(static_cast<uint8_t>(text[v.size() % std::strlen(text)]));
    else if (kind == 1) v.push_back(static_cast<uint8_t>(rng()));
    else v.push_back(static_cast<uint8_t>(rng() % 4 == 0 ? rng() : v.size() / 64));
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // A fresh build folder has no seed folder yet: the fuzz run makes it only later.
  std::filesystem::create_directories(argv[2]);
  const bool lzma2 = std::string(argv[1]) == "lzma2";
  // The last field: LZMA2 blocks, each from a dictionary reset (0: one block).
  const struct { int kind; size_t size; unsigned lc, lp, pb; uint32_t dict; uint64_t block; } seeds[] = {
      {0, 1, 3, 0, 2, 4096, 0}, {0, 3000, 3, 0, 2, 1u << 16, 0}, {1, 2000, 0, 2, 0, 4096, 0},
      {2, 20000, 1, 3, 4, 4096, 0}, {2, 90000, 4, 0, 1, 1u << 16, 0}, {0, 0, 3, 0, 2, 4096, 0},
      {0, 12000, 3, 0, 2, 4096, 2500}, {1, 9000, 3, 0, 2, 4096, 2000}, {2, 30000, 0, 4, 2, 4096, 7000},
  };
  int n = 0;
  for (const auto& s : seeds) {
    const std::vector<uint8_t> data = Sample(s.kind, s.size);
    const sevenz::LzmaOptions options{s.lc, s.lp, s.pb, s.dict, 6, true, lzma2 ? s.block : 0};
    const std::vector<uint8_t> stream =
        lzma2 ? sevenz::EncodeLzma2(data, options) : sevenz::EncodeLzma(data, options);
    // LZMA2 seeds all use a 64 KiB dictionary code.
    std::vector<uint8_t> input = lzma2 ? std::vector<uint8_t>{16} : sevenz::LzmaProperties(options);
    const uint32_t size = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 3; ++i) input.push_back(static_cast<uint8_t>(size >> (8 * i)));
    input.push_back(static_cast<uint8_t>(n * 7));  // cut seed
    input.insert(input.end(), stream.begin(), stream.end());
    const std::string path = std::string(argv[2]) + "/seed" + std::to_string(n++);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(input.data(), 1, input.size(), f) != input.size()) return 1;
    std::fclose(f);
  }
  return 0;
}
