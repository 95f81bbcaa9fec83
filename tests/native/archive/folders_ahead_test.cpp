// Folders decoded ahead of the writer: each handed over whole and in order
// whatever the threads, a failure ahead kept for its folder's turn, a stop that
// leaves no worker, the memory budget deciding how many run ahead, and a folder
// taken out of order.
#include "archive/folders_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "archive/folder_decoder.h"
#include "archive/folder_memory.h"
#include "archive_test_support.h"
#include "base/unknown.h"
#include "tests/support/sevenz_writer.h"

namespace {

using archive_test::ThreadCount;
using archive_test::ThreadCountSettled;

constexpr uint64_t kMiB = 1u << 20;
constexpr uint32_t kPiece = 65536;

uint8_t FolderByte(uint32_t folder, uint64_t at) { return static_cast<uint8_t>(at * 13 + folder * 101 + (at >> 9)); }

class CBytesWriter final : public CRefCounted<IOutputStream> {
 public:
  HRESULT QueryInterface(const InterfaceId&, void**) override { return E_NOINTERFACE; }
  HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    if (processedSize) *processedSize = size;
    return S_OK;
  }
  std::vector<uint8_t> bytes;
};

// Answers E_ABORT from the `stopAt`-th report on (0: never).
class CStoppingProgress final : public CRefCounted<IProgressSink> {
 public:
  HRESULT QueryInterface(const InterfaceId&, void**) override { return E_NOINTERFACE; }
  HRESULT ReportProgress(const uint64_t*, const uint64_t*) override {
    return stopAt != 0 && ++reports >= stopAt ? E_ABORT : S_OK;
  }
  size_t stopAt = 0;
  size_t reports = 0;
};

struct FakeFolder {
  uint64_t size = 0;
  HRESULT ends = S_OK;          // after its bytes, or after failAfter of them
  uint64_t failAfter = UINT64_MAX;
  bool startable = true;        // false: StartFn says it cannot be decoded
  uint64_t memory = 0;          // what MemoryFn says its decoder needs
};

// Fake folders whose decoders write their pattern in pieces, a little slowly,
// counting how many decode at once and what each was offered.
struct Rig {
  std::vector<FakeFolder> folders;
  std::atomic<int> running{0}, mostRunning{0};
  std::atomic<int> aborted{0};
  std::vector<uint32_t> offered;  // threads offered, per folder (the caller's thread only)
  std::vector<int> starts;        // starts, per folder

  explicit Rig(std::vector<FakeFolder> f) : folders(std::move(f)), offered(folders.size()), starts(folders.size()) {}

  CFoldersAhead::StartFn Start() {
    return [this](uint32_t f, uint32_t threads, bool beside, std::mutex&, COutputHandoff& handoff, HRESULT* started) {
      offered[f] = threads;
      ++starts[f];
      if (!folders[f].startable) return false;
      const FakeFolder folder = folders[f];
      *started = handoff.Start(
          [this, f, folder](IOutputStream* out) {
            const int now = ++running;
            int most = mostRunning.load();
            while (now > most && !mostRunning.compare_exchange_weak(most, now)) {
            }
            std::vector<uint8_t> piece(kPiece);
            HRESULT status = S_OK;
            const uint64_t end = std::min(folder.size, folder.failAfter);
            for (uint64_t at = 0; at < end && status == S_OK; at += kPiece) {
              const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kPiece, end - at));
              for (uint32_t i = 0; i < n; ++i) piece[i] = FolderByte(f, at + i);
              std::this_thread::sleep_for(std::chrono::microseconds(200));
              status = out->Write(piece.data(), n, nullptr);
            }
            if (status == E_ABORT) ++aborted;
            --running;
            return status == S_OK ? folder.ends : status;
          },
          beside);
      return true;
    };
  }
  CFoldersAhead::MemoryFn Memory() {
    return [this](uint32_t f) { return folders[f].memory; };
  }
  bool Holds(uint32_t f, const std::vector<uint8_t>& bytes, uint64_t size) const {
    if (bytes.size() != size) return false;
    for (uint64_t i = 0; i < size; ++i)
      if (bytes[i] != FolderByte(f, i)) return false;
    return true;
  }
};

// What taking one folder and writing it whole gave.
struct Delivered {
  bool taken = false;  // Take gave a handoff
  HRESULT started = E_FAIL;
  HRESULT status = E_FAIL;
  std::vector<uint8_t> bytes;
};

Delivered TakeAndDeliver(CFoldersAhead& ahead, uint32_t f, IProgressSink* progress = nullptr) {
  Delivered d;
  COutputHandoff* handoff = ahead.Take(f, &d.started);
  if (!handoff) return d;
  d.taken = true;
  CRef<CBytesWriter> writer(new CBytesWriter());
  d.status = handoff->Deliver(writer.Get(), progress);
  d.bytes = std::move(writer->bytes);
  return d;
}

std::vector<uint32_t> Order(size_t n) {
  std::vector<uint32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = static_cast<uint32_t>(i);
  return order;
}

// Ten folders; the third fails partway while the second, larger, is still being
// written; the seventh fails at once. Each folder gets its bytes whole and in turn,
// the failures only at their folders' turns, with every byte before them.
TEST(FoldersAhead, EachFolderWholeInOrderAndFailuresAtTheirTurn) {
  std::vector<FakeFolder> folders(10);
  const uint64_t sizes[] = {300000, 6 * kMiB + 3, 700000, 0, 2 * kMiB, 1, 900000, 400000, 3 * kMiB, 65536};
  for (size_t f = 0; f < folders.size(); ++f) folders[f].size = sizes[f];
  folders[2].failAfter = 500000;
  folders[2].ends = S_FALSE;
  folders[6].failAfter = 0;
  folders[6].ends = E_OUTOFMEMORY;
  struct Threads {
    uint32_t threads;
    int most;           // folders decoding at once at most
    uint32_t offered;   // threads each folder's methods are offered
  };
  for (const Threads t : {Threads{1, 1, 1}, Threads{2, 2, 1}, Threads{4, 4, 1}, Threads{32, 10, 3}}) {
    SCOPED_TRACE(t.threads);
    const size_t threadsBefore = ThreadCount();
    Rig rig(folders);
    {
      CFoldersAhead ahead(Order(folders.size()), t.threads, rig.Start(), rig.Memory());
      ahead.StartAhead();
      for (uint32_t f = 0; f < folders.size(); ++f) {
        const Delivered d = TakeAndDeliver(ahead, f);
        ASSERT_TRUE(d.taken) << f;
        ASSERT_EQ(d.started, S_OK);
        EXPECT_EQ(d.status, folders[f].ends) << f;
        EXPECT_TRUE(rig.Holds(f, d.bytes, std::min(folders[f].size, folders[f].failAfter))) << f;
      }
    }
    EXPECT_LE(rig.mostRunning.load(), t.most);
    if (t.threads > 1) {
      EXPECT_GE(rig.mostRunning.load(), 2) << "no folder decoded ahead";
    }
    for (size_t f = 0; f < folders.size(); ++f) {
      EXPECT_EQ(rig.starts[f], 1) << f;
      EXPECT_EQ(rig.offered[f], t.offered) << f;
    }
    EXPECT_EQ(ThreadCountSettled(threadsBefore), threadsBefore);
  }
  // Few folders: each gets its share of the threads.
  Rig two(std::vector<FakeFolder>(2, FakeFolder{kMiB}));
  CFoldersAhead ahead(Order(2), 8, two.Start(), two.Memory());
  ahead.StartAhead();
  EXPECT_EQ(two.offered[0], 4u);
  EXPECT_EQ(two.offered[1], 4u);
}

// A stop from the writer's side while folders ahead decode: every decoder stops
// at its next block, and none is left once the folders are cancelled.
TEST(FoldersAhead, AStopReachesEveryDecoderAndLeavesNoThread) {
  for (size_t stopAt : {size_t{1}, size_t{7}}) {
    const size_t threadsBefore = ThreadCount();
    Rig rig(std::vector<FakeFolder>(8, FakeFolder{40 * kMiB}));
    {
      CFoldersAhead ahead(Order(8), 4, rig.Start(), rig.Memory());
      ahead.StartAhead();
      CRef<CStoppingProgress> progress(new CStoppingProgress());
      progress->stopAt = stopAt;
      const Delivered d = TakeAndDeliver(ahead, 0, progress.Get());
      ASSERT_TRUE(d.taken);
      EXPECT_EQ(d.status, E_ABORT);
      ahead.Cancel();
      EXPECT_EQ(rig.running.load(), 0);
      EXPECT_EQ(rig.aborted.load(), 4) << "each of the four decoders saw the stop";
    }
    EXPECT_EQ(ThreadCountSettled(threadsBefore), threadsBefore);
  }
}

// How many folders run ahead is the budget's to say: none when a folder's decoder
// does not fit, one beside the writer's when two do not; every folder still
// decodes in its turn, and the budget ends as it began.
TEST(FoldersAhead, TheBudgetDecidesHowManyRunAhead) {
  struct Room {
    uint64_t limit;
    int most, least;  // folders decoding at once
  };
  for (const Room room : {Room{0, 1, 1}, Room{15 * kMiB, 2, 2}, Room{1000 * kMiB, 4, 2}}) {
    SCOPED_TRACE(room.limit);
    MemoryBudget budget(room.limit);
    std::vector<FakeFolder> folders(6, FakeFolder{2 * kMiB});
    for (FakeFolder& f : folders) f.memory = 10 * kMiB;
    Rig rig(folders);
    {
      CFoldersAhead ahead(Order(folders.size()), 4, rig.Start(), rig.Memory(), budget);
      ahead.StartAhead();
      for (uint32_t f = 0; f < folders.size(); ++f) {
        const Delivered d = TakeAndDeliver(ahead, f);
        ASSERT_TRUE(d.taken) << f;
        EXPECT_EQ(d.status, S_OK);
        EXPECT_TRUE(rig.Holds(f, d.bytes, folders[f].size)) << f;
      }
    }
    EXPECT_LE(rig.mostRunning.load(), room.most);
    EXPECT_GE(rig.mostRunning.load(), room.least) << "the budget had room for folders ahead";
    EXPECT_LE(budget.Peak(), room.limit);
    EXPECT_EQ(budget.Held(), 0u);
  }
}

// The writer asks for a folder other than the next in order: those ahead are
// dropped and the one asked for decodes now; a folder that cannot be decoded, or
// whose handoff cannot start, says so at its turn.
TEST(FoldersAhead, AFolderOutOfOrderAndFoldersThatCannotStart) {
  std::vector<FakeFolder> folders(5, FakeFolder{3 * kMiB});
  folders[4].startable = false;
  Rig rig(folders);
  CFoldersAhead ahead(Order(folders.size()), 4, rig.Start(), rig.Memory());
  ahead.StartAhead();
  for (const uint32_t f : {0u, 2u, 3u}) {
    const Delivered d = TakeAndDeliver(ahead, f);
    ASSERT_TRUE(d.taken) << f;
    EXPECT_EQ(d.status, S_OK);
    EXPECT_TRUE(rig.Holds(f, d.bytes, folders[f].size)) << f;
  }
  HRESULT started = S_OK;
  EXPECT_EQ(ahead.Take(4, &started), nullptr);
  EXPECT_EQ(rig.starts[1], 1);  // started ahead, dropped, never again
  EXPECT_EQ(rig.starts[2], 1);
}

// Real folders decoding side by side from one archive stream, read in small
// pieces: each read comes right after its own seek (one lock for them all), and
// every folder's bytes are its files'.
TEST(FoldersAhead, FoldersSideBySideShareTheArchiveStream) {
  using namespace archive_test;
  sevenz::ArchiveSpec spec;
  sevenz::LzmaOptions fast;
  fast.preset = 1;
  std::vector<Bytes> contents;
  for (uint32_t f = 0; f < 6; ++f) {
    spec.folders.push_back(f % 2 ? sevenz::Folder({sevenz::Lzma(fast)}) : sevenz::Folder({sevenz::Lzma2(fast)}));
    Bytes data(400000 + f * 50000);
    uint32_t x = 0x9E3779B9u + f;  // xorshift: bytes LZMA cannot shrink, so many reads
    for (uint8_t& b : data) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x);
    }
    spec.items.push_back(sevenz::File("f" + std::to_string(f), data, static_cast<int>(f)));
    contents.push_back(std::move(data));
  }
  OpenedArchive archive;
  OpenArchiveBytes(archive, sevenz::WriteArchive(spec));
  ASSERT_EQ(archive.fillStatus, S_OK);
  archive.stream->maxRead = 1000;
  archive.stream->logCalls = true;
  CFoldersAhead ahead(Order(contents.size()), 6, FolderStarter(archive), [](uint32_t) { return uint64_t{0}; });
  ahead.StartAhead();
  for (uint32_t f = 0; f < contents.size(); ++f) {
    const Delivered d = TakeAndDeliver(ahead, f);
    ASSERT_TRUE(d.taken) << f;
    EXPECT_EQ(d.status, S_OK) << f;
    EXPECT_TRUE(d.bytes == contents[f]) << f;
  }
  ahead.Cancel();
  archive.stream->logCalls = false;
  const auto& calls = archive.stream->calls;
  ASSERT_GT(calls.size(), 4000u);
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i].first != 'R') continue;
    ASSERT_GT(i, 0u);
    ASSERT_EQ(calls[i - 1].first, 'S') << "a read at " << i << " after another thread's";
  }
}

// What a folder ahead holds: the window its properties declare, no larger than
// the coder's output; PPMd's whole model; a little for every coder; nothing more
// for properties the method refuses or methods not known.
TEST(FolderMemory, WindowsAndModelsFromTheProperties) {
  constexpr uint64_t kCoder = kMiB;
  struct Case {
    const char* name;
    std::vector<uint8_t> id, props;
    uint64_t unpack;
    uint64_t bytes;
  };
  const Case cases[] = {
      {"LZMA, 8 MiB dictionary", {3, 1, 1}, {0x5D, 0, 0, 0x80, 0}, 100 * kMiB, kCoder + 8 * kMiB},
      {"LZMA, output smaller than its dictionary", {3, 1, 1}, {0x5D, 0, 0, 0x80, 0}, 1000, kCoder + 1000},
      {"LZMA, properties cut", {3, 1, 1}, {0x5D, 0, 0}, 100 * kMiB, kCoder},
      {"LZMA2, code 16 (1 MiB)", {0x21}, {16}, 100 * kMiB, kCoder + kMiB},
      {"LZMA2, undefined code", {0x21}, {41}, 100 * kMiB, kCoder},
      {"PPMd, 16 MiB model", {3, 4, 1}, {6, 0, 0, 0, 1}, 1000, kCoder + 16 * kMiB},
      {"Copy", {}, {}, 100 * kMiB, kCoder},
      {"an unknown method", {0x7F, 0x7F}, {1, 2, 3, 4, 5}, 100 * kMiB, kCoder},
  };
  for (const Case& c : cases) {
    ArchiveFolder folder;
    folder.Coders.resize(1);
    folder.Coders[0].MethodId = c.id;
    folder.Coders[0].Properties = c.props;
    folder.UnpackSizes = {c.unpack};
    EXPECT_EQ(FolderMemory(folder), c.bytes) << c.name;
  }
  ArchiveFolder two;
  two.Coders.resize(2);
  two.Coders[0].MethodId = {6, 0xF1, 7, 1};  // AES, then LZMA2 of 64 MiB over 5 MiB
  two.Coders[1].MethodId = {0x21};
  two.Coders[1].Properties = {24};
  two.UnpackSizes = {5 * kMiB + 16, 5 * kMiB};
  EXPECT_EQ(FolderMemory(two), 2 * kCoder + 5 * kMiB);
}

// Only a folder of Copy coders alone has no decoding for a thread to overlap.
TEST(FolderDecodes, EveryMethodButCopy) {
  const struct {
    std::vector<std::vector<uint8_t>> ids;
    bool decodes;
  } cases[] = {
      {{{0}}, false},
      {{{0}, {0}}, false},
      {{{0}, {0x21}}, true},
      {{{3, 3, 1, 3}}, true},      // x86 branch filter
      {{{6, 0xF1, 7, 1}}, true},  // AES
      {{{0x7F, 0x7F}}, true},      // unknown: it fails in its turn
  };
  for (const auto& c : cases) {
    ArchiveFolder folder;
    for (const std::vector<uint8_t>& id : c.ids) {
      folder.Coders.emplace_back();
      folder.Coders.back().MethodId = id;
    }
    EXPECT_EQ(FolderDecodes(folder), c.decodes) << folder.Coders.size() << " coders";
  }
}

}  // namespace
