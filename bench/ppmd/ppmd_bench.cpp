// Decode throughput of our PPMd against bsdtar extracting the same archive to
// /dev/null, run side by side in one process; prints the ratio bsdtar / ours.
//   ppmd_bench [MiB of each of text and programs (default 12)] [repeats (default 3)]
// bsdtar writes order 6 with 16 MiB of model memory, so a corpus of this size
// fills the model and restarts it several times, as large archives do.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "codec/crc32.h"
#include "codec/ppmd_decoder.h"
#include "tests/native/codec/ppmd_fixtures.h"

namespace {

using ppmd_test::Bytes;
constexpr size_t kMiB = 1u << 20;
// Our decoder gets its input in pieces of this size, as the archive layer gives it.
constexpr size_t kPiece = 64 * 1024;

// bsdtar checks each file's CRC-32 as it extracts; so does this sink.
class CrcSink : public IDecodedSink {
 public:
  int32_t Put(const uint8_t* data, size_t size) override {
    crc = Crc32Update(crc, data, size);
    return 0;
  }
  uint32_t crc = kCrc32Init;
};

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double DecodeOurs(const ppmd_test::PpmdFolder& f, uint32_t expectedCrc) {
  const auto start = std::chrono::steady_clock::now();
  PpmdDecoder decoder;
  CrcSink sink;
  if (decoder.Init(f.props.data(), f.props.size(), f.unpackSize) != CodecResult::kOk)
    throw std::runtime_error("init failed");
  size_t pos = 0;
  while (!decoder.IsFinished()) {
    const size_t piece = std::min(kPiece, f.packed.size() - pos);
    size_t used = 0;
    if (decoder.Decode(f.packed.data() + pos, piece, &used, pos + piece == f.packed.size(), sink) !=
        CodecResult::kOk)
      throw std::runtime_error("decode failed");
    pos += used;
    if (used == 0 && !decoder.IsFinished()) throw std::runtime_error("no progress");
  }
  const double s = Seconds(start);
  if ((sink.crc ^ 0xFFFFFFFFu) != expectedCrc) throw std::runtime_error("wrong output");
  return s;
}

double ExtractWithBsdtar(const std::string& archive) {
  const auto start = std::chrono::steady_clock::now();
  const std::string command = "bsdtar -xOf '" + archive + "' > /dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("bsdtar failed");
  return Seconds(start);
}

}  // namespace

int main(int argc, char** argv) {
  const size_t half = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 12) * kMiB;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  Bytes data = ppmd_test::RealFiles("/usr/include", half);
  const Bytes programs = ppmd_test::RealFiles("/usr/lib", half);
  data.insert(data.end(), programs.begin(), programs.end());
  const uint32_t crc = Crc32(data.data(), data.size());

  char dir[] = "/tmp/ppmd-bench-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string archive = std::string(dir) + "/a.7z";
  {
    std::ofstream out(std::string(dir) + "/data", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  const std::string pack = std::string("cd '") + dir +
                           "' && bsdtar --format 7zip --options 7zip:compression=ppmd -cf a.7z data";
  if (std::system(pack.c_str()) != 0) return 1;
  std::ifstream in(archive, std::ios::binary);
  const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
  const std::vector<ppmd_test::PpmdFolder> folders = ppmd_test::PpmdFoldersOf(bytes);
  if (folders.size() != 1) return 1;

  double ours = 1e30, theirs = 1e30;
  for (int i = 0; i < repeats; ++i) {
    ours = std::min(ours, DecodeOurs(folders[0], crc));
    theirs = std::min(theirs, ExtractWithBsdtar(archive));
  }
  std::system((std::string("rm -rf '") + dir + "'").c_str());
  const double mib = static_cast<double>(data.size()) / kMiB;
  std::printf("PPMd order %u, %u MiB model: %.1f MiB (headers and programs) packed to %.1f MiB\n",
              folders[0].props[0], (folders[0].props[1] | folders[0].props[2] << 8 |
                                    folders[0].props[3] << 16 | folders[0].props[4] << 24) >> 20,
              mib, static_cast<double>(folders[0].packed.size()) / kMiB);
  std::printf("  ours   %7.1f MiB/s\n  bsdtar %7.1f MiB/s (bsdtar -xO > /dev/null)\n  ratio  %.2f\n",
              mib / ours, mib / theirs, theirs / ours);
  return 0;
}
