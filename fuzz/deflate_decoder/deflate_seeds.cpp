// Writes seeds for the Deflate fuzzer: zlib's raw deflate at several levels and
// strategies, and the test-side writer's Deflate64 with long lengths.
//   deflate_seeds FOLDER
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "input_layout.h"
#include "tests/native/codec/deflate_test_encoder.h"

namespace {

Bytes Sample(int kind, size_t size) {
  std::mt19937 rng(static_cast<uint32_t>(kind * 31 + size));
  Bytes v;
  const std::string text = "the window of the decoder holds the last bytes; ";
  while (v.size() < size) {
    if (kind == 0) v.push_back(static_cast<uint8_t>(text[v.size() % text.size()]));
    else if (kind == 1) v.push_back(static_cast<uint8_t>(rng()));
    else v.push_back(static_cast<uint8_t>(rng() % 4 == 0 ? rng() : v.size() / 64));
  }
  return v;
}

bool Write(const std::string& path, bool deflate64, size_t size, uint8_t cutSeed, const Bytes& stream) {
  Bytes input = {static_cast<uint8_t>(deflate64 ? 1 : 0), static_cast<uint8_t>(size),
                 static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16), cutSeed};
  input.insert(input.end(), stream.begin(), stream.end());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  const bool ok = f && std::fwrite(input.data(), 1, input.size(), f) == input.size();
  if (f) std::fclose(f);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // A fresh build folder has no seed folder yet: the fuzz run makes it only later.
  std::filesystem::create_directories(argv[1]);
  const struct { int kind; size_t size; int level; int strategy; } zlibSeeds[] = {
      {0, 0, 6, Z_DEFAULT_STRATEGY}, {0, 3000, 6, Z_DEFAULT_STRATEGY}, {1, 2000, 0, Z_DEFAULT_STRATEGY},
      {2, 20000, 9, Z_DEFAULT_STRATEGY}, {0, 5000, 6, Z_FIXED}, {2, 40000, 1, Z_RLE},
  };
  int n = 0;
  for (const auto& s : zlibSeeds) {
    const Bytes data = Sample(s.kind, s.size);
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n);
    if (!Write(path, false, data.size(), static_cast<uint8_t>(n * 7), ZlibDeflate(data, s.level, s.strategy))) return 1;
    ++n;
  }
  for (const int kind : {0, 2}) {
    const Bytes data = Sample(kind, 70000 + kind);
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n);
    if (!Write(path, true, data.size(), static_cast<uint8_t>(n * 7), EncodeGreedy(data, true, 30000, 2))) return 1;
    ++n;
  }
  return 0;
}
