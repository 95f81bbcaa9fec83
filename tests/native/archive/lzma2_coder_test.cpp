// The block-parallel LZMA2 decoder: the output and results of the decoder alone,
// whatever the thread count, the blocks, the cutting of the input or the damage;
// and in a folder, reading nothing outside its packed range.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "archive/lzma2_coder.h"
#include "archive_test_support.h"
#include "codec/lzma2_decoder.h"
#include "tests/native/codec/lzma_fixtures.h"
#include "tests/support/sevenz_writer.h"

// Fails nothrow array allocations of one chosen size, so that a block's output
// buffer (of its unpacked size) cannot be had.
namespace {
std::atomic<size_t> g_failSize{0};
std::atomic<int> g_failuresLeft{0};
}  // namespace

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  if (size == g_failSize.load() && g_failuresLeft.load() != 0) {
    g_failuresLeft.fetch_sub(1);
    return nullptr;
  }
  try {
    return ::operator new[](size);
  } catch (...) {
    return nullptr;
  }
}

namespace {

constexpr uint8_t kDictCode = 16;  // 1 MiB, the writer's default dictionary

LzmaOptions Fast() {
  LzmaOptions o;
  o.preset = 1;
  return o;
}

// Blocks of the given sizes, each encoded alone (so each begins with a dictionary
// reset), concatenated with one end byte.
Bytes Blocks(const Bytes& data, const std::vector<size_t>& sizes) {
  Bytes out;
  size_t start = 0;
  for (size_t size : sizes) {
    if (!out.empty()) out.pop_back();
    const Bytes block = EncodeLzma2(Bytes(data.begin() + start, data.begin() + start + size), Fast());
    out.insert(out.end(), block.begin(), block.end());
    start += size;
  }
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

DecodeOutcome DecodeThreaded(uint32_t threads, const Bytes& stream, uint64_t unpackSize, Feeding feeding,
                             MemoryBudget& budget = ProcessMemoryBudget()) {
  Lzma2ThreadedDecoder decoder;
  decoder.SetThreads(threads, budget);
  const CodecResult init = decoder.Init(&kDictCode, 1, unpackSize);
  if (init != CodecResult::kOk) return DecodeOutcome{init, false, {}, 0};
  return DecodeInPieces(decoder, stream, feeding);
}

struct StreamCase {
  const char* name;
  Bytes data;
  Bytes stream;
};

std::vector<StreamCase> StreamCases() {
  std::vector<StreamCase> cases;
  auto add = [&](const char* name, Bytes data, Bytes stream) { cases.push_back({name, std::move(data), std::move(stream)}); };
  {
    LzmaOptions o = Fast();
    o.block_size = 4096;
    Bytes data = MakeData(DataKind::kText, 150000, 1);
    add("blocks of one chunk", data, EncodeLzma2(data, o));
  }
  {
    LzmaOptions o = Fast();
    o.block_size = (2u << 20) + 1;  // two chunks: 2 MiB and one byte
    Bytes data = MakeData(DataKind::kMixed, 3 * o.block_size + 1000, 2);
    add("blocks of 2 MiB + 1", data, EncodeLzma2(data, o));
  }
  {
    LzmaOptions o = Fast();
    o.block_size = 100000;
    Bytes data = MakeData(DataKind::kRandom, 450000, 3);
    add("resets only in stored chunks", data, EncodeLzma2(data, o));
  }
  {
    // Each block stored first (01), then LZMA chunks with new properties (C0).
    LzmaOptions o = Fast();
    o.block_size = 140000;
    Bytes data;
    for (uint32_t k = 0; k < 4; ++k)
      data = Concat({data, MakeData(DataKind::kRandom, 70000, 10 + k), MakeData(DataKind::kText, 70000, 20 + k)});
    add("stored chunks opening LZMA blocks", data, EncodeLzma2(data, o));
  }
  {
    Bytes data = MakeData(DataKind::kMixed, 3 * 50000 + (3u << 20), 4);
    add("a last block far larger", data, Blocks(data, {50000, 50000, 50000, 3u << 20}));
  }
  {
    Bytes data = MakeData(DataKind::kText, 700000, 5);
    add("one block", data, EncodeLzma2(data, Fast()));
  }
  add("empty", Bytes{}, EncodeLzma2(Bytes{}, Fast()));
  return cases;
}

TEST(Lzma2ThreadedDecoder, EveryThreadCountGivesTheSameOutput) {
  for (const StreamCase& c : StreamCases()) {
    for (uint32_t threads : {1u, 2u, 4u, 32u}) {
      for (const Feeding feeding : {Feeding{0, 1}, Feeding{65536, 2}, Feeding{3000, 3}}) {
        const DecodeOutcome out = DecodeThreaded(threads, c.stream, c.data.size(), feeding);
        ASSERT_EQ(out.result, CodecResult::kOk) << c.name << ", " << threads << " threads, piece " << feeding.maxPiece;
        EXPECT_TRUE(out.finished) << c.name;
        EXPECT_EQ(out.unpackedSoFar, c.data.size()) << c.name;
        ASSERT_TRUE(out.output == c.data) << c.name << ", " << threads << " threads, piece " << feeding.maxPiece;
      }
    }
  }
}

// The offsets of every chunk's control byte.
std::vector<size_t> ChunkStarts(const Bytes& stream) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < stream.size() && stream[at] != 0;) {
    starts.push_back(at);
    const uint8_t c = stream[at];
    if (c < 0x80) {
      at += 3 + ((size_t{stream[at + 1]} << 8) | stream[at + 2]) + 1;
    } else {
      at += (c >= 0xC0 ? 6 : 5) + ((size_t{stream[at + 3]} << 8) | stream[at + 4]) + 1;
    }
  }
  return starts;
}

// Damage gives the result of the decoder alone, and the same bytes before it.
TEST(Lzma2ThreadedDecoder, DamageGivesTheOneThreadResult) {
  const Bytes data = MakeData(DataKind::kMixed, 8 * 200000, 6);
  LzmaOptions o = Fast();
  o.block_size = 200000;
  const Bytes stream = EncodeLzma2(data, o);
  const std::vector<size_t> chunks = ChunkStarts(stream);
  ASSERT_GT(chunks.size(), 8u);
  const size_t middle = chunks[chunks.size() / 2];
  struct Damage {
    const char* name;
    Bytes stream;
    uint64_t unpackSize;
  };
  std::vector<Damage> damages;
  auto edited = [&](size_t at, uint8_t x) {
    Bytes s = stream;
    s[at] ^= x;
    return s;
  };
  damages.push_back({"data of the last block, earlier ones queued", edited(stream.size() - 40, 0x08), data.size()});
  // Damage at the end of a block that is not the last: the block's output may be
  // whole before the damage shows, and none of it is held back.
  size_t secondBlock = 0;
  for (size_t i = 1; i < chunks.size() && secondBlock == 0; ++i)
    if (stream[chunks[i]] >= 0xE0 || stream[chunks[i]] == 0x01) secondBlock = chunks[i];
  ASSERT_GT(secondBlock, 40u);
  for (size_t back : {2, 3, 5, 9, 17})
    damages.push_back({"the end of the first block", edited(secondBlock - back, 0x20), data.size()});
  damages.push_back({"a chunk's unpacked size one more", edited(middle + 2, 0x01), data.size()});
  damages.push_back({"a chunk's packed size other", edited(middle + 4, 0x10), data.size()});
  damages.push_back({"an undefined control byte", edited(middle, middle ? stream[middle] ^ 0x05 : 0), data.size()});
  damages.push_back({"an undefined control byte for the end byte", edited(stream.size() - 1, 0x03), data.size()});
  damages.push_back({"declared one byte short", stream, data.size() - 1});
  damages.push_back({"declared one byte more", stream, data.size() + 1});
  damages.push_back({"cut inside a chunk", Bytes(stream.begin(), stream.begin() + middle + 30), data.size()});
  damages.push_back({"end byte missing", Bytes(stream.begin(), stream.end() - 1), data.size()});
  for (const Damage& d : damages) {
    for (const Feeding feeding : {Feeding{0, 1}, Feeding{65536, 4}}) {
      const DecodeOutcome expected = DecodeLzma2(kDictCode, d.stream, d.unpackSize, feeding);
      for (uint32_t threads : {2u, 4u, 32u}) {
        const DecodeOutcome out = DecodeThreaded(threads, d.stream, d.unpackSize, feeding);
        EXPECT_EQ(out.result, expected.result) << d.name << ", " << threads << " threads";
        EXPECT_EQ(out.finished, expected.finished) << d.name;
        // The very bytes the decoder alone hands over, up to where it finds the damage.
        EXPECT_TRUE(out.output == expected.output) << d.name << ", " << threads << " threads";
      }
    }
  }
}

// A stream without resets that turns out damaged is decoded as the decoder alone
// decodes it, cut as it came: the very same bytes before the fault, none held back
// or let through that it would not (a writer sees the same files complete).
TEST(Lzma2ThreadedDecoder, OneBlockDamagedGivesTheSameBytes) {
  const Bytes data = MakeData(DataKind::kMixed, 900000, 13);
  const Bytes stream = EncodeLzma2(data, Fast());
  for (size_t at : {size_t{0}, stream.size() / 3, stream.size() - 1}) {
    Bytes damaged = stream;
    damaged[at] = at == 0 ? 0x02 : 0x03;  // no dictionary reset first; undefined controls or damage
    for (const Feeding feeding : {Feeding{0, 1}, Feeding{65536, 2}, Feeding{700, 3}}) {
      const DecodeOutcome expected = DecodeLzma2(kDictCode, damaged, data.size(), feeding);
      for (uint32_t threads : {2u, 8u}) {
        const DecodeOutcome out = DecodeThreaded(threads, damaged, data.size(), feeding);
        EXPECT_EQ(out.result, expected.result) << at;
        EXPECT_TRUE(out.output == expected.output) << at << ", piece " << feeding.maxPiece << ": " << out.output.size()
                                                   << " bytes, alone " << expected.output.size();
      }
    }
  }
}

// A stream of one block, long past the blocks encoders cut for threads, is
// decoded as it comes rather than first read whole.
TEST(Lzma2ThreadedDecoder, ALongFirstBlockIsDecodedAsItComes) {
  const Bytes data = MakeData(DataKind::kMixed, 24u << 20, 14);
  const Bytes stream = EncodeLzma2(data, Fast());
  Lzma2ThreadedDecoder decoder;
  decoder.SetThreads(4);
  ASSERT_EQ(decoder.Init(&kDictCode, 1, data.size()), CodecResult::kOk);
  Bytes output;
  VectorSink sink(&output);
  size_t pos = 0, firstOutputAt = stream.size();
  for (size_t calls = 0; !decoder.IsFinished() && calls <= stream.size(); ++calls) {
    const size_t piece = std::min<size_t>(65536, stream.size() - pos);
    size_t used = 0;
    ASSERT_EQ(decoder.Decode(stream.data() + pos, piece, &used, pos + piece == stream.size(), sink), CodecResult::kOk);
    pos += used;
    if (!output.empty()) firstOutputAt = std::min(firstOutputAt, pos);
  }
  EXPECT_TRUE(output == data);
  // Eight dictionaries of 1 MiB come a third of the way in.
  EXPECT_LT(firstOutputAt, stream.size() / 2) << stream.size() << " bytes";
}

// Refused by the sink in the first and in the last block, dropped with blocks in
// flight: no hang, no stray worker, and the decoder can start again.
TEST(Lzma2ThreadedDecoder, StopsCleanlyWithBlocksInFlight) {
  const Bytes data = MakeData(DataKind::kText, 10 * 100000, 7);
  LzmaOptions o = Fast();
  o.block_size = 100000;
  const Bytes stream = EncodeLzma2(data, o);
  class RefusingSink : public IDecodedSink {
   public:
    explicit RefusingSink(size_t after) : after_(after) {}
    int32_t Put(const uint8_t*, size_t size) override {
      if (taken_ + size > after_) return 7;
      taken_ += size;
      return 0;
    }
    size_t taken_ = 0;

   private:
    size_t after_;
  };
  for (size_t after : {size_t{0}, size_t{50000}, data.size() - 10}) {
    RefusingSink refusing(after);
    Lzma2ThreadedDecoder decoder;
    decoder.SetThreads(4);
    ASSERT_EQ(decoder.Init(&kDictCode, 1, data.size()), CodecResult::kOk);
    size_t used = 0;
    EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), &used, true, refusing), CodecResult::kSinkFailed) << after;
    EXPECT_EQ(decoder.SinkStatus(), 7);
    EXPECT_EQ(decoder.UnpackedSoFar(), refusing.taken_);
    EXPECT_LE(refusing.taken_, after);
    // Started again, and a whole decode.
    ASSERT_EQ(decoder.Init(&kDictCode, 1, data.size()), CodecResult::kOk);
    const DecodeOutcome out = DecodeInPieces(decoder, stream, {20000, 9});
    ASSERT_EQ(out.result, CodecResult::kOk);
    ASSERT_TRUE(out.output == data);
  }
  const size_t threadsBefore = archive_test::ThreadCount();
  {
    Lzma2ThreadedDecoder abandoned;
    abandoned.SetThreads(8);
    ASSERT_EQ(abandoned.Init(&kDictCode, 1, data.size()), CodecResult::kOk);
    Bytes part;
    VectorSink sink(&part);
    size_t used = 0;
    EXPECT_EQ(abandoned.Decode(stream.data(), stream.size() / 2, &used, false, sink), CodecResult::kOk);
  }
  EXPECT_EQ(archive_test::ThreadCountSettled(threadsBefore), threadsBefore);
}

// A block whose buffer cannot be had waits for the ones in flight, or is decoded
// on the calling thread: the stream still decodes.
TEST(Lzma2ThreadedDecoder, ABlockWithoutMemoryStillDecodes) {
  const Bytes data = MakeData(DataKind::kMixed, 5 * 100000 + 77777, 8);
  std::vector<size_t> sizes(6, 100000);
  sizes[1] = 77777;  // the second block's buffer, a size nothing else asks for
  const Bytes stream = Blocks(data, sizes);
  for (int failures : {1, 2, 1000}) {
    g_failSize = 77777;
    g_failuresLeft = failures;
    const DecodeOutcome out = DecodeThreaded(4, stream, data.size(), {0, 1});
    const int left = g_failuresLeft.exchange(0);
    EXPECT_LT(left, failures) << "no allocation failed";
    ASSERT_EQ(out.result, CodecResult::kOk) << failures;
    ASSERT_TRUE(out.output == data) << failures;
  }
}

// Whatever room the budget has, and whatever else holds it, the stream decodes as
// it does alone, damaged or not (blocks on workers, on the calling thread one by one, or the rest
// of it serially), the blocks never hold more than the budget, and all of it is
// given back.
TEST(Lzma2ThreadedDecoder, AnyBudgetGivesTheOneThreadResult) {
  const Bytes data = MakeData(DataKind::kMixed, 8 * 100000, 14);
  LzmaOptions o = Fast();
  o.block_size = 100000;
  const Bytes stream = EncodeLzma2(data, o);
  Bytes damaged = stream;
  damaged[stream.size() - 40] ^= 0x08;  // in the last block
  struct Room {
    const char* name;
    uint64_t limit;
    uint64_t heldElsewhere;
  };
  // A block holds about 300,000 bytes (its packed bytes, output and window).
  const Room rooms[] = {
      {"none", 0, 0},
      {"one block at a time", 700000, 0},
      {"a few blocks", 2000000, 0},
      {"taken by other work", 2000000, 1900000},
  };
  for (const Room& room : rooms) {
    for (const Bytes* input : {&stream, static_cast<const Bytes*>(&damaged)}) {
      for (const Feeding feeding : {Feeding{0, 1}, Feeding{30000, 2}}) {
        SCOPED_TRACE(std::string(room.name) + (input == &stream ? "" : ", damaged") + ", piece " +
                     std::to_string(feeding.maxPiece));
        MemoryBudget budget(room.limit);
        ASSERT_TRUE(budget.TryReserve(room.heldElsewhere));
        const DecodeOutcome expected = DecodeLzma2(kDictCode, *input, data.size(), feeding);
        const DecodeOutcome out = DecodeThreaded(4, *input, data.size(), feeding, budget);
        EXPECT_EQ(out.result, expected.result);
        EXPECT_TRUE(out.output == expected.output) << out.output.size() << " bytes, alone " << expected.output.size();
        EXPECT_LE(budget.Peak(), room.limit);
        EXPECT_EQ(budget.Held(), room.heldElsewhere);
      }
    }
  }
}

// In a folder: any thread count, the same bytes and a progress that counts up to
// the folder's size, reads only inside the folder's packed range, and stops.
TEST(Lzma2Folder, ThreadCountsAgreeAndReadInsideTheFolder) {
  using namespace archive_test;
  sevenz::ArchiveSpec spec;
  LzmaOptions o = Fast();
  o.block_size = 150000;
  spec.folders = {sevenz::Folder({sevenz::Lzma2(o)}), sevenz::Folder({sevenz::Lzma2(o)})};
  const Bytes a = MakeData(DataKind::kMixed, 700000, 11), b = MakeData(DataKind::kText, 500000, 12);
  spec.items = {sevenz::File("a", a), sevenz::File("b", b)};
  spec.items[1].folder = 1;
  OpenedArchive archive;
  OpenArchiveBytes(archive, sevenz::WriteArchive(spec));
  ASSERT_EQ(archive.fillStatus, S_OK);
  for (uint32_t threads : {1u, 2u, 4u, 32u}) {
    for (size_t f = 0; f < 2; ++f) {
      const Bytes& expected = f == 0 ? a : b;
      const uint32_t p = archive.db.FolderFirstPacked[f];
      const uint64_t start = archive.db.PackedDataStart + archive.db.PackedOffsets[p];
      const uint64_t size = archive.db.PackedSizes[p];
      for (uint64_t abortAt : {UINT64_MAX, uint64_t{1}, uint64_t{expected.size() - 1}}) {
        CRef<CCollectingOutStream> out(new CCollectingOutStream());
        CRef<CRecordingProgress> progress(new CRecordingProgress());
        progress->abortAt = abortAt;
        archive.stream->calls.clear();
        archive.stream->logCalls = true;
        FolderDecoder decoder;
        const HRESULT status = decoder.DecodeFolder(archive.stream.Get(), start, &size, archive.db.FolderList[f],
                                                    out.Get(), progress.Get(), nullptr, true, threads);
        archive.stream->logCalls = false;
        if (abortAt == UINT64_MAX) {
          ASSERT_EQ(status, S_OK) << threads;
          ASSERT_TRUE(out->bytes == expected) << threads;
          ASSERT_FALSE(progress->unpackedReports.empty());
          EXPECT_TRUE(std::is_sorted(progress->unpackedReports.begin(), progress->unpackedReports.end()));
          EXPECT_EQ(progress->unpackedReports.back(), expected.size());
        } else {
          EXPECT_EQ(status, E_ABORT) << threads << " " << abortAt;
        }
        uint64_t position = 0;
        for (const auto& call : archive.stream->calls) {
          if (call.first == 'S') position = call.second;
          if (call.first == 'R') {
            EXPECT_GE(call.second, start);
            EXPECT_LE(call.second, start + size);
          }
        }
        (void)position;
      }
    }
  }
}

}  // namespace
