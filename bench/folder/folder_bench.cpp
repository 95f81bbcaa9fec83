// Folders with filters decoded by our archive reader: a BCJ2+LZMA folder of real
// x86-64 code against bsdtar extracting the same archive (alternating, best of the
// repeats, ratio of throughputs), and each filter stage's share of its folder's
// decode time (the same packed streams decoded once with the stage and once as the
// LZMA streams alone; also the stage run alone over the LZMA streams' output, which
// the difference of two whole decodes blurs).
//   folder_bench [code MiB (default 56)] [repeats (default 3)] [LZMA preset (default 6)]
//                [threads offered (default: the processors, at most 32)]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "codec/bcj2_decoder.h"
#include "codec/crc32.h"
#include "codec/inplace_filter.h"
#include "tests/native/archive/archive_test_support.h"
#include "tests/support/machine_code.h"
#include "tests/support/sevenz_writer.h"

namespace {

using sevenz::Bytes;
constexpr size_t kMiB = 1u << 20;
// The in-place filters' folders are smaller: their share is what counts, and each
// costs an LZMA encode of its own.
constexpr size_t kFilterSampleMiB = 16;

// Discards the folder's bytes, keeping their count and (when asked) their CRC-32.
class CCountingOutStream final : public CRefCounted<IOutputStream> {
 public:
  explicit CCountingOutStream(bool check, Bytes* keep = nullptr) : check_(check), keep_(keep) {}
  HRESULT QueryInterface(const InterfaceId&, void**) override { return E_NOINTERFACE; }
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (check_) crc_ = Crc32Update(crc_, bytes, size);
    if (keep_) keep_->insert(keep_->end(), bytes, bytes + size);
    total += size;
    if (processed) *processed = size;
    return S_OK;
  }
  uint32_t Crc() const { return crc_ ^ 0xFFFFFFFFu; }
  uint64_t total = 0;

 private:
  bool check_;
  Bytes* keep_;
  uint32_t crc_ = kCrc32Init;
};

struct Decoded {
  HRESULT status = S_OK;
  uint64_t size = 0;
  uint32_t crc = 0;
};

// Opens the archive and decodes every folder, one after the other, into `keep` too
// when it is given.
Decoded DecodeOurs(const Bytes& archive, uint32_t threads, bool check, Bytes* keep = nullptr) {
  archive_test::OpenedArchive a;
  archive_test::OpenArchiveBytes(a, archive);
  if (a.openStatus != S_OK || a.readStatus != S_OK || a.fillStatus != S_OK)
    throw std::runtime_error("our reader refused the archive's header");
  CRef<CCountingOutStream> out(new CCountingOutStream(check, keep));
  Decoded d;
  for (size_t f = 0; f < a.db.FolderList.size() && d.status == S_OK; ++f) {
    const uint32_t p = a.db.FolderFirstPacked[f];
    FolderDecoder decoder;
    d.status = decoder.DecodeFolder(a.stream.Get(), a.db.PackedDataStart + a.db.PackedOffsets[p],
                                    a.db.PackedSizes.data() + p, a.db.FolderList[f], out.Get(), nullptr,
                                    nullptr, true, threads);
  }
  d.size = out->total;
  d.crc = out->Crc();
  return d;
}

double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of `repeats` for each side, the two sides taking turns.
std::pair<double, double> BestOfAlternating(int repeats, const std::function<void()>& a,
                                            const std::function<void()>& b) {
  double bestA = 1e30, bestB = 1e30;
  for (int i = 0; i < repeats; ++i) {
    bestA = std::min(bestA, Seconds(a));
    bestB = std::min(bestB, Seconds(b));
  }
  return {bestA, bestB};
}

double MiBps(uint64_t bytes, double seconds) { return static_cast<double>(bytes) / kMiB / seconds; }

sevenz::ArchiveSpec OneFile(const sevenz::FolderSpec& folder, const Bytes& data) {
  sevenz::ArchiveSpec s;
  s.folders = {folder};
  s.items = {sevenz::File("code.bin", data)};
  return s;
}

// A folder that holds `packed` as an LZMA stream of `unpacked` bytes, stored as is:
// the same packed bytes as a folder with a filter, without the filter.
sevenz::FolderSpec LzmaAlone(const sevenz::LzmaOptions& lzma, uint64_t unpacked) {
  sevenz::FolderSpec f = sevenz::Folder({sevenz::RawMethod(sevenz::kMethodLzma, sevenz::LzmaProperties(lzma))});
  f.unpack_size_override = unpacked;
  return f;
}

// An archive of one LZMA folder per stream in `packed`, each declared to unpack to
// the matching size.
Bytes LzmaStreams(const sevenz::LzmaOptions& lzma, const std::vector<Bytes>& packed,
                  const std::vector<uint64_t>& unpacked) {
  sevenz::ArchiveSpec s;
  for (size_t k = 0; k < packed.size(); ++k) {
    s.folders.push_back(LzmaAlone(lzma, unpacked[k]));
    s.items.push_back(sevenz::File("stream" + std::to_string(k), packed[k], static_cast<int>(k)));
    s.items.back().crc = sevenz::CrcMode::Absent;
  }
  return sevenz::WriteArchive(s);
}

Bytes Slice(const sevenz::ArchiveLayout& layout, size_t stream) {
  const auto at = layout.archive.begin() + static_cast<std::ptrdiff_t>(layout.pack_offsets[stream]);
  return Bytes(at, at + static_cast<std::ptrdiff_t>(layout.pack_sizes[stream]));
}

// A file on tmpfs holding `bytes`, removed with the object.
class ShmFile {
 public:
  explicit ShmFile(const Bytes& bytes) {
    char pattern[] = "/dev/shm/folder-bench-XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) throw std::runtime_error("mkstemp on /dev/shm failed");
    path_ = pattern;
    const bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    if (!ok) throw std::runtime_error("writing the archive to /dev/shm failed");
  }
  ~ShmFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The BCJ2 folder's archive, and its LZMA streams as archives of their own.
struct Bcj2Archives {
  Bytes folder;
  Bytes mainAlone, sidesAlone;  // main; call and jump
  sevenz::Bcj2Streams streams;
};

Bcj2Archives PrepareBcj2(const Bytes& code, const sevenz::LzmaOptions& lzma) {
  sevenz::LzmaOptions side = lzma;  // what 7z archivers use for the call and jump streams
  side.lc = 0;
  side.lp = 2;
  sevenz::Bcj2Layout layout;
  layout.main = sevenz::Lzma(lzma);
  layout.call = sevenz::Lzma(side);
  layout.jump = sevenz::Lzma(side);
  const sevenz::ArchiveLayout a = sevenz::LayOutArchive(OneFile(sevenz::Bcj2Folder(layout), code));
  Bcj2Archives out;
  out.streams = sevenz::EncodeBcj2(code);
  // Packed streams of the BCJ2 folder: main, range, call, jump.
  out.mainAlone = LzmaStreams(lzma, {Slice(a, 0)}, {out.streams.main.size()});
  out.sidesAlone = LzmaStreams(side, {Slice(a, 2), Slice(a, 3)}, {out.streams.call.size(), out.streams.jump.size()});
  out.folder = a.archive;
  return out;
}

void BenchBcj2(const Bytes& code, const Bcj2Archives& b, int repeats, uint32_t threads) {
  const sevenz::Bcj2Streams& s = b.streams;
  std::printf("BCJ2 folder: %.1f MiB of code; main %.1f MiB, call %.2f MiB, jump %.2f MiB, range %.1f KiB;"
              " archive %.1f MiB\n",
              static_cast<double>(code.size()) / kMiB, static_cast<double>(s.main.size()) / kMiB,
              static_cast<double>(s.call.size()) / kMiB, static_cast<double>(s.jump.size()) / kMiB,
              static_cast<double>(s.range.size()) / 1024, static_cast<double>(b.folder.size()) / kMiB);
  const Decoded check = DecodeOurs(b.folder, threads, true);
  if (check.status == E_NOTIMPL) {
    std::printf("BCJ2 not supported yet: our folder decoder gives E_NOTIMPL\n");
    return;
  }
  if (check.status != S_OK || check.size != code.size() || check.crc != Crc32(code.data(), code.size()))
    throw std::runtime_error("our BCJ2 folder's output differs from the code");

  if (std::system("bsdtar --version > /dev/null 2>&1") != 0) {
    std::printf("bsdtar is not installed: no comparison\n");
  } else {
    const ShmFile file(b.folder);
    const std::string command = "bsdtar -x -f '" + file.path() + "' -O > /dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("bsdtar failed on the BCJ2 archive");
    const auto [ours, bsdtar] = BestOfAlternating(
        repeats, [&] { DecodeOurs(b.folder, threads, false); },
        [&] {
          if (std::system(command.c_str()) != 0) throw std::runtime_error("bsdtar failed");
        });
    std::printf("BCJ2+LZMA folder          ours %8.1f MiB/s   bsdtar  %8.1f MiB/s   ratio ours/bsdtar = %.2fx"
                " (%u threads offered)\n",
                MiBps(code.size(), ours), MiBps(code.size(), bsdtar), bsdtar / ours, threads);
  }

  // The stage's share: the folder against its LZMA streams decoded alone, one thread.
  const auto [whole, parts] = BestOfAlternating(
      repeats, [&] { DecodeOurs(b.folder, 1, false); },
      [&] {
        DecodeOurs(b.mainAlone, 1, false);
        DecodeOurs(b.sidesAlone, 1, false);
      });
  const Bytes streams[Bcj2Decoder::kNumStreams] = {s.main, s.call, s.jump, s.range};
  const Bcj2Decoder::Scan scan = Bcj2Decoder::BestScan();
  if (DecodeBcj2Alone(streams, code.size(), scan, true) != Crc32(code.data(), code.size()))
    throw std::runtime_error("the BCJ2 decoder's output differs from the code");
  double alone = 1e30;
  for (int i = 0; i < repeats * 3; ++i)
    alone = std::min(alone, Seconds([&] { DecodeBcj2Alone(streams, code.size(), scan, false); }));
  std::printf("BCJ2 stage, one thread    folder %.3f s, its LZMA streams alone %.3f s (difference %.1f%%);"
              " the BCJ2 decoder alone %.4f s = %.1f%% of the folder\n",
              whole, parts, 100.0 * (whole - parts) / whole, alone, 100.0 * alone / whole);
}

// A folder of LZMA then an in-place filter, and its LZMA stream alone.
struct FilterArchives {
  const char* name;
  const InPlaceFilterMethod* method;
  Bytes props;
  bool madeByTheFilter;  // false: the stage decodes code it was not made from
  Bytes with, without;
};

std::vector<FilterArchives> PrepareFilters(const Bytes& code, const sevenz::LzmaOptions& lzma) {
  using namespace sevenz;
  struct Case {
    const char* name;
    CoderSpec filter;
    const InPlaceFilterMethod* method;
    Bytes props;
    bool madeByTheFilter;
  };
  const std::vector<Case> cases = {
      {"x86", Branch(BranchFilter::X86), &kFilterX86, {}, true},
      {"PowerPC", Branch(BranchFilter::PowerPc), &kFilterPowerPc, {}, true},
      {"IA-64", Branch(BranchFilter::Ia64), &kFilterIa64, {}, true},
      {"ARM", Branch(BranchFilter::Arm), &kFilterArm, {}, true},
      {"ARM-Thumb", Branch(BranchFilter::ArmThumb), &kFilterArmThumb, {}, true},
      {"SPARC", Branch(BranchFilter::Sparc), &kFilterSparc, {}, true},
      {"ARM64", Branch(BranchFilter::Arm64), &kFilterArm64, {}, true},
      {"RISC-V", RawMethod(kMethodRiscV), &kFilterRiscV, {}, false},  // liblzma here has no RISC-V encoder
      {"Delta 4", Delta(4), &kFilterDelta, {3}, true},
  };
  std::vector<FilterArchives> out(cases.size());
  // Each folder costs an LZMA encode: a few at a time.
  const size_t parallel = std::max(1u, std::min(3u, std::thread::hardware_concurrency() / 4));
  for (size_t first = 0; first < cases.size(); first += parallel) {
    std::vector<std::future<void>> jobs;
    for (size_t k = first; k < std::min(cases.size(), first + parallel); ++k)
      jobs.push_back(std::async(std::launch::async, [&, k] {
        const ArchiveLayout with = LayOutArchive(OneFile(Folder({Lzma(lzma), cases[k].filter}), code));
        out[k] = {cases[k].name, cases[k].method, cases[k].props, cases[k].madeByTheFilter, with.archive,
                  LzmaStreams(lzma, {Slice(with, 0)}, {code.size()})};
      }));
    for (auto& j : jobs) j.get();
  }
  return out;
}

// The filter stage alone over `filtered` in place, in the pieces the folder's stage
// gets (64 KiB, the unfinished tail given again with the next piece).
void RunStage(const FilterArchives& f, Bytes& filtered) {
  constexpr size_t kPiece = 64 * 1024;
  InPlaceFilterState state;
  if (f.method->init(state, f.props.data(), f.props.size()) != CodecResult::kOk)
    throw std::runtime_error(std::string(f.name) + ": the filter refused its properties");
  for (size_t at = 0; at < filtered.size();) {
    const size_t n = std::min(kPiece, filtered.size() - at);
    const size_t done = f.method->convert(state, filtered.data() + at, n);
    if (at + n == filtered.size()) break;  // the tail passes through
    at += done;
  }
}

void BenchFilterShares(const Bytes& code, const std::vector<FilterArchives>& filters, int repeats) {
  std::printf("In-place filters over %.1f MiB of code, an LZMA folder with and without the filter, one thread:\n",
              static_cast<double>(code.size()) / kMiB);
  const uint32_t crc = Crc32(code.data(), code.size());
  for (const FilterArchives& f : filters) {
    const Decoded d = DecodeOurs(f.with, 1, true);
    if (d.status == E_NOTIMPL) {
      std::printf("  %-10s not supported yet: our folder decoder gives E_NOTIMPL\n", f.name);
      continue;
    }
    if (d.status != S_OK || d.size != code.size() || (f.madeByTheFilter && d.crc != crc))
      throw std::runtime_error(std::string(f.name) + ": our folder's output differs from the code");
    Bytes filtered;
    DecodeOurs(f.without, 1, false, &filtered);
    const auto [whole, alone] =
        BestOfAlternating(repeats, [&] { DecodeOurs(f.with, 1, false); }, [&] { DecodeOurs(f.without, 1, false); });
    double stage = 1e30;
    for (int i = 0; i < repeats * 3; ++i) {
      Bytes work = filtered;
      stage = std::min(stage, Seconds([&] { RunStage(f, work); }));
    }
    std::printf("  %-10s folder %.3f s, LZMA alone %.3f s (difference %5.1f%%); the stage alone %.4f s"
                " = %4.1f%% of the folder\n",
                f.name, whole, alone, 100.0 * (whole - alone) / whole, stage, 100.0 * stage / whole);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const size_t codeMiB = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 56;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  sevenz::LzmaOptions lzma;
  lzma.preset = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 6;
  lzma.dict_size = 16 * kMiB;
  const uint32_t threads =
      argc > 4 ? static_cast<uint32_t>(std::atoi(argv[4])) : std::min(32u, std::max(1u, std::thread::hardware_concurrency()));
  try {
    const Bytes code = sevenz::X86_64Code(codeMiB * kMiB);
    const Bytes sample(code.begin(),
                       code.begin() + static_cast<std::ptrdiff_t>(std::min(code.size(), kFilterSampleMiB * kMiB)));
    // The archives are made side by side, then timed one at a time.
    auto bcj2 = std::async(std::launch::async, [&] { return PrepareBcj2(code, lzma); });
    const std::vector<FilterArchives> filters = PrepareFilters(sample, lzma);
    const Bcj2Archives archives = bcj2.get();
    BenchFilterShares(sample, filters, repeats);
    BenchBcj2(code, archives, repeats, threads);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "folder_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
