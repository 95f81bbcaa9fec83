// An archive of many folders decoded as an extraction does it: the folders in
// order into one writer on this thread, those after the writer's decoding ahead on
// workers (CFoldersAhead), at 1, 2, 4 and 8 threads against our one-thread time;
// beside it bsdtar -x of the same archive and xz -dc -T N of the same files as an
// .xz of blocks of the folders' size (all from tmpfs, to /dev/null). Also the heap
// held and the memory budget's peak while 8 threads decode, and the time from a
// stop to every worker joined.
//   folders_bench [MiB (default 256)] [folder MiB (default 8)] [repeats (default 2)] [keep: a path]
// With a fourth argument the archive is also written there, for runs of the
// reference host under Wine on the same archive.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "archive/folder_decoder.h"
#include "archive/folder_memory.h"
#include "archive/folders_ahead.h"
#include "bench/support/bench_support.h"
#include "tests/native/archive/archive_test_support.h"
#include "tests/support/sevenz_encoders.h"
#include "tests/support/sevenz_writer.h"

namespace {

using sevenz::Bytes;
constexpr uint32_t kDictionary = 8u << 20;
constexpr uint64_t kMethodLzma2 = 0x21;
constexpr size_t kFileBytes = 512u << 10;  // the folders' files

// The writer's side: counts the bytes, checks them when asked, and stops the run
// (E_ABORT) once `stopAt` bytes are through.
class CCountingWriter final : public CRefCounted<IOutputStream> {
 public:
  HRESULT QueryInterface(const InterfaceId&, void**) override { return E_NOINTERFACE; }
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override {
    if (total + size > stopAt) {
      refused = std::chrono::steady_clock::now();
      return E_ABORT;
    }
    if (check) crc = Crc32Update(crc, static_cast<const uint8_t*>(data), size);
    total += size;
    if (processed) *processed = size;
    return S_OK;
  }
  bool check = false;
  uint32_t crc = kCrc32Init;
  uint64_t total = 0;
  uint64_t stopAt = UINT64_MAX;
  std::chrono::steady_clock::time_point refused;
};

// Every folder in order through CFoldersAhead into `writer`, as the extraction's
// folder loop does; the status of the first folder that does not end in S_OK.
HRESULT Extract(archive_test::OpenedArchive& a, uint32_t threads, CCountingWriter* writer) {
  const ArchiveDatabase& db = a.db;
  std::vector<uint32_t> order(db.FolderList.size());
  for (uint32_t f = 0; f < order.size(); ++f) order[f] = f;
  CFoldersAhead folders(order, threads, archive_test::FolderStarter(a),
                        [&](uint32_t f) { return FolderMemory(db.FolderList[f]); });
  folders.StartAhead();
  for (uint32_t f = 0; f < order.size(); ++f) {
    HRESULT started = E_FAIL;
    COutputHandoff* handoff = folders.Take(f, &started);
    if (handoff == nullptr || started != S_OK) return E_FAIL;
    const HRESULT status = handoff->Deliver(writer, nullptr);
    if (status != S_OK) return status;
  }
  return S_OK;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  const size_t folderMiB = std::max<size_t>(1, argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8);
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 2;
  const Bytes data = MixedCorpus(mib * kBenchMiB);
  const size_t folderBytes = folderMiB * kBenchMiB;
  const size_t count = (data.size() + folderBytes - 1) / folderBytes;
  const auto slice = [&](size_t f) {
    const size_t from = f * folderBytes, to = std::min(data.size(), from + folderBytes);
    return Bytes(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to));
  };

  // Each folder one LZMA2 stream (preset 6, 8 MiB dictionary), encoded side by side.
  std::vector<Bytes> packed(count);
  {
    sevenz::LzmaOptions options;
    options.dict_size = kDictionary;
    options.preset = 6;
    std::atomic<size_t> next{0};
    std::vector<std::thread> encoders;
    for (int t = 0; t < 8; ++t) {
      encoders.emplace_back([&] {
        for (size_t f; (f = next++) < count;) packed[f] = sevenz::EncodeLzma2(slice(f), options);
      });
    }
    for (std::thread& t : encoders) t.join();
  }
  sevenz::ArchiveSpec spec;
  size_t packedBytes = 0, files = 0;
  for (size_t f = 0; f < count; ++f) {
    sevenz::FolderSpec folder =
        sevenz::Folder({sevenz::RawMethod(kMethodLzma2, {sevenz::Lzma2DictionaryByte(kDictionary)})});
    folder.edit_packed = [&packed, f](Bytes& bytes) { bytes = packed[f]; };
    spec.folders.push_back(folder);
    packedBytes += packed[f].size();
    const Bytes bytes = slice(f);
    for (size_t at = 0; at < bytes.size(); at += kFileBytes, ++files) {
      const size_t to = std::min(bytes.size(), at + kFileBytes);
      spec.items.push_back(sevenz::File("d/f" + std::to_string(files),
                                        Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(to)),
                                        static_cast<int>(f)));
    }
  }
  const Bytes archive = sevenz::WriteArchive(spec);
  if (argc > 4) WriteFileBytes(argv[4], archive);
  std::printf("%zu MiB of real files in %zu folders of %zu MiB (%zu files, LZMA2, dictionary 8 MiB): %zu MiB packed,"
              " %ld cores\n",
              mib, count, folderMiB, files, packedBytes >> 20, sysconf(_SC_NPROCESSORS_ONLN));
  archive_test::OpenedArchive a;
  archive_test::OpenArchiveBytes(a, archive);
  if (a.fillStatus != S_OK) throw std::runtime_error("our reader refused the archive");
  {
    CRef<CCountingWriter> writer(new CCountingWriter());
    writer->check = true;
    if (Extract(a, 8, writer.Get()) != S_OK ||
        writer->crc != Crc32Update(kCrc32Init, data.data(), data.size()))
      throw std::runtime_error("our output differs");
  }

  // The same files from tmpfs: the archive for bsdtar, an .xz of blocks of the
  // folders' size for xz.
  char dir[] = "/dev/shm/folders_bench_XXXXXX";
  const bool haveDir = mkdtemp(dir) != nullptr;
  const std::string archiveFile = std::string(dir) + "/many.7z", raw = std::string(dir) + "/corpus",
                    xzFile = raw + ".xz";
  bool haveXz = false;
  double bsdtar = 0;
  if (haveDir) {
    WriteFileBytes(archiveFile, archive);
    if (std::system(("bsdtar -xOf " + archiveFile + " >/dev/null 2>&1").c_str()) == 0)
      bsdtar = RunSeconds("bsdtar -xOf " + archiveFile + " >/dev/null", repeats);
    WriteFileBytes(raw, data);
    haveXz = std::system(("xz -T8 --block-size=" + std::to_string(folderMiB) + "MiB -6 -k -q " + raw +
                          " 2>/dev/null").c_str()) == 0;
    std::remove(raw.c_str());
  }

  // Before folders were decoded ahead: one after another, each offered 8 threads
  // (a folder of one LZMA2 block has nothing to share out).
  const double serial = BestSeconds(repeats, [&] {
    CRef<CCountingWriter> writer(new CCountingWriter());
    for (size_t f = 0; f < count; ++f) {
      const uint32_t p = a.db.FolderFirstPacked[f];
      FolderDecoder decoder;
      if (decoder.DecodeFolder(a.stream.Get(), a.db.PackedDataStart + a.db.PackedOffsets[p], &a.db.PackedSizes[p],
                               a.db.FolderList[f], writer.Get(), nullptr, nullptr, true, 8) != S_OK)
        throw std::runtime_error("a folder failed");
    }
  });
  std::printf("  folders one after another, 8 threads offered: %.3f s (%.0f MiB/s)\n", serial,
              data.size() / serial / kBenchMiB);
  double single = 0;
  for (uint32_t threads : {1u, 2u, 4u, 8u}) {
    const double ours = BestSeconds(repeats, [&] {
      CRef<CCountingWriter> writer(new CCountingWriter());
      if (Extract(a, threads, writer.Get()) != S_OK) throw std::runtime_error("the run failed");
    });
    if (threads == 1) single = ours;
    std::printf("  %u thread%s: ours %.3f s (%.0f MiB/s), %.2fx our one-thread time", threads, threads > 1 ? "s" : "",
                ours, data.size() / ours / kBenchMiB, single / ours);
    if (bsdtar > 0) std::printf(", %.2fx bsdtar's %.3f s", bsdtar / ours, bsdtar);
    if (haveXz) {
      const double xz = RunSeconds("xz -dc -T" + std::to_string(threads) + " " + xzFile + " >/dev/null", repeats);
      std::printf("; xz -dc -T%u %.3f s, ours/xz %.2fx", threads, xz, xz / ours);
    }
    std::printf("\n");
  }
  if (haveDir) {
    std::remove(archiveFile.c_str());
    std::remove(xzFile.c_str());
    rmdir(dir);
  }

  // The heap and the budget held while 8 threads decode.
  ReportPeakMemory("8 threads decode", [&] {
    CRef<CCountingWriter> writer(new CCountingWriter());
    if (Extract(a, 8, writer.Get()) != S_OK) throw std::runtime_error("the run failed");
  });

  // A stop: the writer refuses at half the output while 8 folders decode; the time
  // until the run has returned, every worker joined.
  {
    CRef<CCountingWriter> writer(new CCountingWriter());
    writer->stopAt = data.size() / 2;
    if (Extract(a, 8, writer.Get()) != E_ABORT) throw std::runtime_error("the stop was not seen");
    const double after = std::chrono::duration<double>(std::chrono::steady_clock::now() - writer->refused).count();
    std::printf("  stop with 8 threads busy: the run returned %.3f s after the refusal (a folder alone takes %.3f s)\n",
                after, single / count);
  }
  return 0;
}
