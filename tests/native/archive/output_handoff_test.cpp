// The handoff between a folder's decoder and its writer: the same blocks, progress
// and result on one thread and beside the writer, failures on either side ending
// both with the right status, and no worker outliving Deliver.
#include "archive/output_handoff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "archive_test_support.h"
#include "base/unknown.h"

namespace {

using archive_test::ThreadCount;
using archive_test::ThreadCountSettled;

constexpr size_t kBlock = COutputHandoff::kBlockBytes;

uint8_t PatternByte(uint64_t at) { return static_cast<uint8_t>(at * 7 + (at >> 11)); }

// The writer's side: keeps every Write's size and the bytes, failing with `failure`
// at the Write that would take it past `failAt` bytes.
class CRecordingWriter final : public CRefCounted<IOutputStream> {
 public:
  HRESULT QueryInterface(const InterfaceId&, void**) override { return E_NOINTERFACE; }
  HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override {
    if (bytes.size() + size > failAt) return failure;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    writes.push_back(size);
    if (processedSize) *processedSize = size;
    return S_OK;
  }
  uint64_t failAt = UINT64_MAX;
  HRESULT failure = E_FAIL;
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> writes;
};

// The progress side: keeps every count, answering E_ABORT from the `stopAt`-th on.
class CRecordingProgress final : public CRefCounted<IProgressSink> {
 public:
  HRESULT QueryInterface(const InterfaceId&, void**) override { return E_NOINTERFACE; }
  HRESULT ReportProgress(const uint64_t*, const uint64_t* unpacked) override {
    counts.push_back(*unpacked);
    return stopAt != 0 && counts.size() >= stopAt ? E_ABORT : S_OK;
  }
  size_t stopAt = 0;
  std::vector<uint64_t> counts;
};

struct Row {
  const char* label;
  uint64_t size;        // bytes the decoder produces
  uint32_t piece;       // in writes of this size
  HRESULT ends;         // then it returns this
  uint64_t failAt;      // the writer fails past this many bytes
  size_t stopAt;        // progress says stop at this report
  HRESULT result;
  uint64_t taken;       // bytes the writer has at the end
};

struct Outcome {
  HRESULT result;
  std::vector<uint32_t> writes;
  std::vector<uint64_t> counts;
  uint64_t produced;  // bytes the decoder's writes were accepted for
};

// A decoder that writes `size` pattern bytes in pieces of `piece`, counting in
// `produced` what its writes took, and ends with `ends`.
COutputHandoff::DecodeFn PatternDecoder(uint64_t size, uint32_t piece, HRESULT ends, std::atomic<uint64_t>& produced) {
  return [size, piece, ends, &produced](IOutputStream* out) {
    std::vector<uint8_t> bytes(piece);
    for (uint64_t at = 0; at < size; at += piece) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(piece, size - at));
      for (uint32_t i = 0; i < n; ++i) bytes[i] = PatternByte(at + i);
      uint32_t done = 0;
      const HRESULT status = out->Write(bytes.data(), n, &done);
      produced += done;
      if (status != S_OK) return status;
    }
    return ends;
  };
}

Outcome RunHandoff(const Row& row, bool beside, std::vector<uint8_t>* bytes) {
  CRef<CRecordingWriter> writer(new CRecordingWriter());
  writer->failAt = row.failAt;
  CRef<CRecordingProgress> progress(new CRecordingProgress());
  progress->stopAt = row.stopAt;
  std::atomic<uint64_t> produced{0};
  COutputHandoff handoff;
  EXPECT_EQ(handoff.Start(PatternDecoder(row.size, row.piece, row.ends, produced), beside), S_OK);
  Outcome outcome;
  outcome.result = handoff.Deliver(writer.Get(), progress.Get());
  outcome.writes = writer->writes;
  outcome.counts = progress->counts;
  outcome.produced = produced.load();
  *bytes = writer->bytes;
  return outcome;
}

TEST(OutputHandoff, SameBlocksProgressAndResultOnOneThreadAndBeside) {
  constexpr uint64_t kNever = UINT64_MAX;
  // More than the queue can ever hold, so the decoder waits inside one write.
  constexpr uint32_t kQueueWrite = static_cast<uint32_t>((COutputHandoff::kMostBlocks + 2) * kBlock + 1);
  const Row rows[] = {
      {"empty output", 0, 4096, S_OK, kNever, 0, S_OK, 0},
      {"less than a block", 1000, 333, S_OK, kNever, 0, S_OK, 1000},
      {"exactly two blocks", 2 * kBlock, 65536, S_OK, kNever, 0, S_OK, 2 * kBlock},
      {"many blocks in odd pieces", 9 * kBlock + 5, 100003, S_OK, kNever, 0, S_OK, 9 * kBlock + 5},
      {"one write larger than the queue", kQueueWrite, kQueueWrite, S_OK, kNever, 0, S_OK, kQueueWrite},
      // The decoder fails while the writer is mid-file: all it made reaches the writer.
      {"decoder fails mid-block", 2 * kBlock + 777, 50000, S_FALSE, kNever, 0, S_FALSE, 2 * kBlock + 777},
      {"decoder fails at once", 0, 1, E_OUTOFMEMORY, kNever, 0, E_OUTOFMEMORY, 0},
      // The writer fails while the decoder runs ahead: its status wins, the decoder stops.
      {"writer fails at its second block", 40 * kBlock, 65536, S_OK, kBlock + 1, 0, E_FAIL, kBlock},
      {"writer fails on the short last block", 3 * kBlock + 9, 65536, S_OK, 3 * kBlock, 0, E_FAIL, 3 * kBlock},
      {"writer fails and the decoder fails too", 2 * kBlock, 65536, S_FALSE, 1, 0, E_FAIL, 0},
      {"progress says stop at the third block", 40 * kBlock, 65536, S_OK, kNever, 3, E_ABORT, 3 * kBlock},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const size_t threadsBefore = ThreadCount();
    std::vector<uint8_t> inlineBytes, besideBytes;
    const Outcome one = RunHandoff(row, false, &inlineBytes);
    const Outcome two = RunHandoff(row, true, &besideBytes);
    EXPECT_EQ(ThreadCountSettled(threadsBefore), threadsBefore) << "a worker outlived Deliver";
    for (const Outcome* o : {&one, &two}) {
      EXPECT_EQ(o->result, row.result);
      uint64_t sum = 0;
      for (size_t i = 0; i < o->writes.size(); ++i) {
        sum += o->writes[i];
        // Whole blocks, but for the last; a report after each with the count so far.
        if (i + 1 < o->writes.size()) {
          EXPECT_EQ(o->writes[i], kBlock);
        }
        ASSERT_LT(i, o->counts.size());
        EXPECT_EQ(o->counts[i], sum);
      }
      EXPECT_EQ(sum, row.taken);
    }
    EXPECT_EQ(one.writes, two.writes);
    EXPECT_EQ(one.counts, two.counts);
    EXPECT_EQ(inlineBytes, besideBytes);
    bool pattern = true;
    for (size_t i = 0; i < besideBytes.size() && pattern; ++i) pattern = besideBytes[i] == PatternByte(i);
    EXPECT_TRUE(pattern);
    // Beside the writer, the decoder ran at most the queue's blocks ahead of it.
    EXPECT_LE(two.produced, row.taken + (COutputHandoff::kMostBlocks + 1) * kBlock);
  }
}

// A handoff started and given up without Deliver (the run stopped in its passes)
// stops its decoder and joins it; one never started is given up just as well.
TEST(OutputHandoff, CancelStopsADecoderThatWaitsForTheWriter) {
  const size_t threadsBefore = ThreadCount();
  std::atomic<HRESULT> ended{S_OK};
  {
    COutputHandoff handoff;
    ASSERT_EQ(handoff.Start(
                  [&](IOutputStream* out) {
                    std::vector<uint8_t> piece(65536);
                    HRESULT status = S_OK;
                    while (status == S_OK) status = out->Write(piece.data(), 65536, nullptr);
                    ended = status;
                    return status;
                  },
                  true),
              S_OK);
  }
  EXPECT_EQ(ended.load(), E_ABORT);
  { COutputHandoff idle; }
  EXPECT_EQ(ThreadCountSettled(threadsBefore), threadsBefore);
}

// Beside a writer that has not come yet, the decoder fills the first block and as
// many more as the budget has room for (up to kMostBlocks), then waits; the writer
// then gets every byte, and the blocks' share goes back.
TEST(OutputHandoff, BlocksAheadStayWithinTheBudget) {
  constexpr uint32_t kPiece = 65536;
  constexpr uint64_t kSize = 48 * kBlock + 5;
  for (const uint64_t limit : {uint64_t{0}, 3 * kBlock + 100, 1000 * kBlock}) {
    SCOPED_TRACE(limit);
    MemoryBudget budget(limit);
    const size_t most = std::min<size_t>(COutputHandoff::kMostBlocks, 1 + limit / kBlock);
    std::atomic<uint64_t> produced{0};
    COutputHandoff handoff(budget);
    ASSERT_EQ(handoff.Start(PatternDecoder(kSize, kPiece, S_OK, produced), true), S_OK);
    // The piece that fills the last block waits in its Write, uncounted.
    for (int i = 0; i < 5000 && produced.load() < most * kBlock - kPiece; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(produced.load(), most * kBlock - kPiece);
    EXPECT_LE(budget.Peak(), limit);
    CRef<CRecordingWriter> writer(new CRecordingWriter());
    EXPECT_EQ(handoff.Deliver(writer.Get(), nullptr), S_OK);
    ASSERT_EQ(writer->bytes.size(), kSize);
    bool pattern = true;
    for (size_t i = 0; i < writer->bytes.size() && pattern; ++i) pattern = writer->bytes[i] == PatternByte(i);
    EXPECT_TRUE(pattern);
    EXPECT_LE(budget.Peak(), limit);
    EXPECT_EQ(budget.Held(), 0u);
  }
  // The decoder's own memory is held only when it fits, and given back with the blocks.
  MemoryBudget budget(10 * kBlock);
  {
    COutputHandoff handoff(budget);
    EXPECT_FALSE(handoff.HoldForDecoder(11 * kBlock));
    EXPECT_TRUE(handoff.HoldForDecoder(6 * kBlock));
    EXPECT_EQ(budget.Held(), 6 * kBlock);
    ASSERT_EQ(handoff.Start([](IOutputStream*) { return S_OK; }, true), S_OK);
    CRef<CRecordingWriter> writer(new CRecordingWriter());
    EXPECT_EQ(handoff.Deliver(writer.Get(), nullptr), S_OK);
    EXPECT_EQ(budget.Held(), 0u);
  }
}

}  // namespace
