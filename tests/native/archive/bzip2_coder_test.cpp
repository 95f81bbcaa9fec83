// The threaded BZip2 decoder: the same output and results as on one thread,
// whatever the thread count, the cutting of the input or the damage.
#include <gtest/gtest.h>

#include "archive/bzip2_coder.h"
#include "bzip2_reference.h"

namespace {

// Streams of levels 1 and 9 back to back: many blocks of two sizes, an empty stream.
Bytes MultiStream(Bytes* data) {
  Bytes stream;
  data->clear();
  for (int level : {1, 9, 0, 1}) {
    const Bytes part = level == 0 ? Bytes{} : MakeData(DataKind::kMixed, 1200000 * level / 3 + 500000, level + 7);
    const Bytes encoded = Bzip2Compress(part, level == 0 ? 5 : level);
    stream.insert(stream.end(), encoded.begin(), encoded.end());
    data->insert(data->end(), part.begin(), part.end());
  }
  return stream;
}

TEST(Bzip2ThreadedDecoder, EveryThreadCountGivesTheSameOutput) {
  Bytes data;
  const Bytes stream = MultiStream(&data);
  for (uint32_t threads : {1u, 2u, 4u, 8u, 64u}) {
    for (const Feeding feeding : {Feeding{0, 1}, Feeding{65536, 2}, Feeding{900, 3}}) {
      MemoryBudget budget(MemoryBudget::kProcessBytes);
      Bzip2ThreadedDecoder decoder;
      decoder.SetThreads(threads, budget);
      const DecodeOutcome out = DecodeBzip2(decoder, stream, data.size(), feeding);
      ASSERT_EQ(out.result, CodecResult::kOk) << threads << " threads, piece " << feeding.maxPiece;
      EXPECT_TRUE(out.finished);
      ASSERT_TRUE(out.output == data) << threads << " threads, piece " << feeding.maxPiece;
      // With threads the blocks went through the pipeline, whose slots the budget held.
      EXPECT_EQ(budget.Peak() > 0, threads >= 2) << threads << " threads";
    }
  }
}

TEST(Bzip2ThreadedDecoder, DecodesByteByByteOnThreads) {
  const Bytes data = MakeData(DataKind::kText, 700000, 4);
  const Bytes stream = Bzip2Compress(data, 1);
  Bzip2ThreadedDecoder decoder;
  decoder.SetThreads(4);
  const DecodeOutcome out = DecodeBzip2(decoder, stream, data.size(), {1, 1});
  ASSERT_EQ(out.result, CodecResult::kOk);
  ASSERT_TRUE(out.output == data);
}

// A damaged block fails the decode as it does on one thread. Output goes out
// before a block's CRC is checked, so the two outputs agree up to the shorter.
TEST(Bzip2ThreadedDecoder, DamageGivesTheOneThreadResult) {
  Bytes data;
  const Bytes stream = MultiStream(&data);
  for (size_t at : {stream.size() / 7, stream.size() / 2, stream.size() - 3}) {
    Bytes damaged = stream;
    damaged[at] ^= 0x10;
    Bzip2ThreadedDecoder one;
    const DecodeOutcome expected = DecodeBzip2(one, damaged, data.size(), {4096, 5});
    ASSERT_NE(expected.result, CodecResult::kOk) << at;
    for (uint32_t threads : {2u, 4u}) {
      Bzip2ThreadedDecoder decoder;
      decoder.SetThreads(threads);
      const DecodeOutcome out = DecodeBzip2(decoder, damaged, data.size(), {4096, 5});
      EXPECT_EQ(out.result, expected.result) << at;
      EXPECT_FALSE(out.finished);
      const size_t common = std::min(out.output.size(), expected.output.size());
      EXPECT_TRUE(std::equal(out.output.begin(), out.output.begin() + common, expected.output.begin())) << at;
    }
  }
}

// The sink refusing, a decoder dropped with blocks in flight, and one used again
// after a new thread count: no hang, no stray worker.
TEST(Bzip2ThreadedDecoder, StopsCleanlyWithBlocksInFlight) {
  Bytes data;
  const Bytes stream = MultiStream(&data);
  class RefusingSink : public IDecodedSink {
   public:
    int32_t Put(const uint8_t*, size_t) override { return 7; }
  } refusing;
  Bzip2ThreadedDecoder decoder;
  decoder.SetThreads(4);
  ASSERT_EQ(decoder.Init(nullptr, 0, data.size()), CodecResult::kOk);
  size_t used = 0;
  EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), &used, true, refusing), CodecResult::kSinkFailed);
  EXPECT_EQ(decoder.SinkStatus(), 7);
  // Half the input, then a new thread count and a whole decode.
  ASSERT_EQ(decoder.Init(nullptr, 0, data.size()), CodecResult::kOk);
  Bytes part;
  VectorSink sink(&part);
  EXPECT_EQ(decoder.Decode(stream.data(), stream.size() / 2, &used, false, sink), CodecResult::kOk);
  decoder.SetThreads(3);
  const DecodeOutcome out = DecodeBzip2(decoder, stream, data.size(), {100000, 9});
  ASSERT_EQ(out.result, CodecResult::kOk);
  ASSERT_TRUE(out.output == data);
  {
    Bzip2ThreadedDecoder abandoned;
    abandoned.SetThreads(8);
    ASSERT_EQ(abandoned.Init(nullptr, 0, data.size()), CodecResult::kOk);
    EXPECT_EQ(abandoned.Decode(stream.data(), stream.size() / 2, &used, false, sink), CodecResult::kOk);
  }
}

}  // namespace
