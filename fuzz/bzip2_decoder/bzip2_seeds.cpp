// Writes libbz2-encoded seeds for the bzip2 fuzzer, in the layout it reads.
//   bzip2_seeds FOLDER
#include <vector>

#include "bzip2_reference.h"
#include "seed_folder.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  // Two streams back to back when `streams` is 2; level-1 blocks are 100 kB.
  const struct { DataKind kind; size_t size; int level; int streams; } seeds[] = {
      {DataKind::kText, 0, 9, 1},         {DataKind::kText, 1, 1, 1},
      {DataKind::kText, 3000, 9, 1},      {DataKind::kRandom, 2000, 1, 2},
      {DataKind::kRepetitive, 30000, 5, 1}, {DataKind::kText, 150000, 1, 1},
      {DataKind::kMixed, 250000, 1, 2},
  };
  std::vector<Bytes> inputs;
  for (const auto& s : seeds) {
    const Bytes data = MakeData(s.kind, s.size, static_cast<uint32_t>(inputs.size() + 1));
    const Bytes stream = Bzip2Compress(data, s.level);
    Bytes input;
    const uint32_t size = static_cast<uint32_t>(data.size() * s.streams);
    for (int i = 0; i < 3; ++i) input.push_back(static_cast<uint8_t>(size >> (8 * i)));
    input.push_back(static_cast<uint8_t>(inputs.size() * 7 + 1));  // cut seed
    for (int i = 0; i < s.streams; ++i) input.insert(input.end(), stream.begin(), stream.end());
    inputs.push_back(input);
  }
  return WriteSeeds(argv[1], inputs) ? 0 : 1;
}
