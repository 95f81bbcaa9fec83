// Writes the AES filter fuzzer's starting inputs into the folder given as the last
// argument.
#include <vector>

#include "fuzz/seed_folder.h"
#include "input_layout.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Seed(const Bytes& properties, const Bytes& password, uint8_t chunkSeed, size_t dataSize) {
  Bytes out;
  out.push_back(static_cast<uint8_t>(properties.size()));
  out.insert(out.end(), properties.begin(), properties.end());
  out.push_back(static_cast<uint8_t>(password.size()));
  out.insert(out.end(), password.begin(), password.end());
  out.push_back(chunkSeed);
  for (size_t i = 0; i < dataSize; ++i) out.push_back(static_cast<uint8_t>(i * 37 + 11));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const Bytes password = {'p', 0, 'w', 0};
  Bytes saltAndVector = {0xC6, 0xFF};  // cycles power 6, 16-byte salt and vector
  for (int i = 0; i < 32; ++i) saltAndVector.push_back(static_cast<uint8_t>(i));
  const std::vector<Bytes> seeds = {
      Seed({}, password, 0, 80),                            // defaults
      Seed({0x03}, {}, 7, 5),                               // empty password, short block
      Seed(saltAndVector, password, 3, 16 * 20 + 9),        // full properties, uneven tail
      Seed({0x44, 0x07, 1, 2, 3, 4, 5, 6, 7, 8}, password, 200, 4096 + 48),  // 8-byte vector
      Seed({0x19}, password, 0, 32),                        // refused cycles power
      Seed({0xC2, 0xFF, 1}, password, 0, 32),               // properties cut short
  };
  return WriteSeeds(argv[argc - 1], seeds) ? 0 : 1;
}
