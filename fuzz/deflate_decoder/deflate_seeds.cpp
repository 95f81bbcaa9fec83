// Writes seeds for the Deflate fuzzer: zlib's raw deflate at several levels and
// strategies, and the test-side writer's Deflate64 with long lengths.
//   deflate_seeds FOLDER
#include <zlib.h>

#include <string>
#include <vector>

#include "fuzz/seed_folder.h"
#include "input_layout.h"
#include "tests/native/codec/deflate_test_encoder.h"
#include "tests/native/codec/lzma_fixtures.h"

namespace {

// The fuzzer picks the decoder by bit 0 of the first byte and rebuilds the size from the next
// three, low byte first: 70000 goes in as 0x70, 0x11, 0x01. `size` is the length of the unpacked
// data, not of `stream`, and must stay below 2^24 to survive the three bytes.
Bytes Seed(bool deflate64, size_t size, uint8_t cutSeed, const Bytes& stream) {
  Bytes input = {static_cast<uint8_t>(deflate64 ? 1 : 0), static_cast<uint8_t>(size),
                 static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size >> 16), cutSeed};
  input.insert(input.end(), stream.begin(), stream.end());
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Level 0 gives stored blocks, Z_FIXED the fixed Huffman codes and Z_RLE matches at distance one
  // only.
  const struct { DataKind kind; size_t size; int level; int strategy; } zlibSeeds[] = {
      {DataKind::kText, 0, 6, Z_DEFAULT_STRATEGY},     {DataKind::kText, 3000, 6, Z_DEFAULT_STRATEGY},
      {DataKind::kRandom, 2000, 0, Z_DEFAULT_STRATEGY}, {DataKind::kMixed, 20000, 9, Z_DEFAULT_STRATEGY},
      {DataKind::kText, 5000, 6, Z_FIXED},              {DataKind::kRepetitive, 40000, 1, Z_RLE},
  };
  std::vector<Bytes> seeds;
  for (const auto& s : zlibSeeds) {
    const Bytes data = MakeData(s.kind, s.size, static_cast<uint32_t>(seeds.size()));
    // A cut seed of 0, as the first entry gets, leaves the input whole in both decodes; the second
    // gets 7, which means pieces of 1 to 28 bytes.
    seeds.push_back(Seed(false, data.size(), static_cast<uint8_t>(seeds.size() * 7),
                         ZlibDeflate(data, s.level, s.strategy)));
  }
  // 70000 bytes is more than Deflate64's 64 KiB window.
  for (const DataKind kind : {DataKind::kText, DataKind::kRepetitive}) {
    const Bytes data = MakeData(kind, 70000, static_cast<uint32_t>(seeds.size()));
    seeds.push_back(Seed(true, data.size(), static_cast<uint8_t>(seeds.size() * 7), EncodeGreedy(data, true, 30000, 2)));
  }
  return WriteSeeds(argv[1], seeds) ? 0 : 1;
}
