// Writes bsdtar-encoded seeds for the PPMd fuzzer (order 6, 16 MiB: what it writes).
//   ppmd_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "input_layout.h"
#include "tests/native/codec/ppmd_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::filesystem::create_directories(argv[1]);
  std::vector<ppmd_test::Bytes> samples;
  samples.push_back({'a'});
  // The fixed seed makes the generated text and binary samples the same on every run.
  std::mt19937 rng(5);
  for (const size_t size : {3000u, 40000u}) {
    ppmd_test::Bytes text;
    const char* words[] = {"model ", "context ", "escape ", "symbol\n"};
    // Whole words are added, so the text can end up to 7 bytes past `size`; the header below
    // therefore takes the real length.
    while (text.size() < size) {
      const std::string w = words[rng() % 4];
      text.insert(text.end(), w.begin(), w.end());
    }
    samples.push_back(text);
  }
  ppmd_test::Bytes binary(5000);
  // The vector starts zeroed, so about six bytes in seven stay 0 among random ones.
  for (uint8_t& b : binary) b = static_cast<uint8_t>(rng() % 7 == 0 ? rng() : b);
  samples.push_back(binary);
  samples.push_back(ppmd_test::RealFiles("/usr/lib", 100000));
  int n = 0;
  for (const ppmd_test::Bytes& data : samples) {
    const ppmd_test::PpmdFolder f = ppmd_test::PackWithBsdtar(data);
    // Only the order byte is copied from the encoder's properties. The fuzzer rebuilds the memory
    // size from the code: 2 KiB << 13 is 16 MiB.
    std::vector<uint8_t> input{f.props[0], kBsdtarMemoryCode};
    // The fuzzer keeps just the low 18 bits of this size, so a sample must be shorter than 256
    // KiB.
    for (int i = 0; i < 3; ++i) input.push_back(static_cast<uint8_t>(data.size() >> (8 * i)));
    input.push_back(static_cast<uint8_t>(n * 7));  // cut seed
    input.insert(input.end(), f.packed.begin(), f.packed.end());
    const std::string path = std::string(argv[1]) + "/seed" + std::to_string(n++);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out || std::fwrite(input.data(), 1, input.size(), out) != input.size()) return 1;
    std::fclose(out);
  }
  return 0;
}
