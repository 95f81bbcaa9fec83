// Decode throughput of our PPMd against bsdtar extracting the same archive to
// /dev/null, run side by side in one process; prints the ratio.
//   ppmd_bench [corpus MiB (default 24)] [repeats (default 3)]
// bsdtar writes order 6 with 16 MiB of model memory, so a corpus of this size
// fills the model and restarts it several times, as large archives do. bsdtar's
// time includes its start and its CRC-32 checks; our run checks the CRC too.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "codec/ppmd_decoder.h"
#include "tests/native/codec/ppmd_fixtures.h"

int main(int argc, char** argv) {
  const size_t size = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 24) * kBenchMiB;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::vector<uint8_t> data = MixedCorpus(size);
  const uint32_t crc = Crc32(data.data(), data.size());

  char dir[] = "/tmp/ppmd-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string archive = std::string(dir) + "/a.7z";
  WriteFileBytes(std::string(dir) + "/data", data);
  const std::string pack = std::string("cd '") + dir +
                           "' && bsdtar --format 7zip --options 7zip:compression=ppmd -cf a.7z data";
  const std::string extract = "bsdtar -xOf '" + archive + "' > /dev/null";
  if (std::system(pack.c_str()) != 0) return 1;
  std::ifstream in(archive, std::ios::binary);
  const std::vector<ppmd_test::PpmdFolder> folders =
      ppmd_test::PpmdFoldersOf(std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {}));
  if (folders.size() != 1) return 1;
  const ppmd_test::PpmdFolder& f = folders[0];

  if (DecodeOurs<PpmdDecoder>(f.props, f.packed, f.unpackSize, true) != crc) {
    std::fprintf(stderr, "our output differs\n");
    return 1;
  }
  double ours = 1e30, theirs = 1e30;
  // Alternate the two sides so that a change of load moves both alike.
  for (int i = 0; i < repeats; ++i) {
    ours = std::min(ours, BestSeconds(1, [&] { DecodeOurs<PpmdDecoder>(f.props, f.packed, f.unpackSize, true); }));
    theirs = std::min(theirs, BestSeconds(1, [&] {
      if (std::system(extract.c_str()) != 0) throw std::runtime_error("bsdtar failed");
    }));
  }
  std::system((std::string("rm -rf '") + dir + "'").c_str());
  std::printf("PPMd order %u, %u MiB model, mixed corpus %.1f MiB packed to %.1f MiB\n", f.props[0],
              (f.props[1] | f.props[2] << 8 | f.props[3] << 16 | f.props[4] << 24) >> 20,
              static_cast<double>(data.size()) / kBenchMiB, static_cast<double>(f.packed.size()) / kBenchMiB);
  Report("PPMd decode", data.size(), ours, theirs, "bsdtar");
  return 0;
}
