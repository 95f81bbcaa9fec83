// The bzip2 decoder against libbz2's encoder: levels, sizes around block
// boundaries, several streams, every way of cutting the input, and damage.
#include <gtest/gtest.h>

#include <string>

#include "bzip2_reference.h"
#include "codec/bzip2_crc.h"

namespace {

struct Bzip2Case {
  const char* name;
  DataKind kind;
  size_t size;
  int level;
};

inline void PrintTo(const Bzip2Case& row, std::ostream* os) { *os << row.name; }

// libbz2 starts a new block when its run-expanded input nears level * 100000 - 19
// bytes; random data has no runs, so these sizes fall just below, at and above it.
const Bzip2Case kCases[] = {
    {"empty", DataKind::kText, 0, 9},
    {"one_byte", DataKind::kText, 1, 1},
    {"random_level1_below_block", DataKind::kRandom, 99980, 1},
    {"random_level1_at_block", DataKind::kRandom, 99981, 1},
    {"random_level1_two_blocks", DataKind::kRandom, 99982, 1},
    {"text_level1_many_blocks", DataKind::kText, 1500000, 1},
    {"text_level9_one_block", DataKind::kText, 899000, 9},
    // Long runs: the first stage's 4 + count runs and the RUNA/RUNB zero runs.
    {"repetitive_level9", DataKind::kRepetitive, 3u << 20, 9},
    {"mixed_level9_multi_mib", DataKind::kMixed, 5u << 20, 9},
    {"mixed_level5", DataKind::kMixed, 1u << 20, 5},
};

class Bzip2RoundTrip : public ::testing::TestWithParam<Bzip2Case> {};

TEST_P(Bzip2RoundTrip, MatchesSourceInEveryFeeding) {
  const Bzip2Case& c = GetParam();
  const Bytes data = MakeData(c.kind, c.size, 29);
  const Bytes stream = Bzip2Compress(data, c.level);
  for (const Feeding feeding : {Feeding{0, 1}, Feeding{1, 1}, Feeding{700, 2}, Feeding{100000, 3}}) {
    const DecodeOutcome out = DecodeBzip2(stream, data.size(), feeding);
    ASSERT_EQ(out.result, CodecResult::kOk) << "piece " << feeding.maxPiece;
    EXPECT_TRUE(out.finished);
    ASSERT_TRUE(out.output == data) << "piece " << feeding.maxPiece;
  }
  // An unknown size decodes the same.
  const DecodeOutcome unknown = DecodeBzip2(stream, UINT64_MAX);
  ASSERT_EQ(unknown.result, CodecResult::kOk);
  ASSERT_TRUE(unknown.output == data);
}

INSTANTIATE_TEST_SUITE_P(Table, Bzip2RoundTrip, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Bzip2Case>& p) { return std::string(p.param.name); });

TEST(Bzip2Decoder, ConcatenatedStreamsOfEveryLevelAndAnEmptyOne) {
  Bytes data, stream;
  for (int level : {1, 9, 3, 0, 7}) {
    // Level 0 stands for an empty stream (written at level 9).
    const Bytes part = level == 0 ? Bytes{} : MakeData(DataKind::kMixed, 150000 * level, level);
    const Bytes encoded = Bzip2Compress(part, level == 0 ? 9 : level);
    stream.insert(stream.end(), encoded.begin(), encoded.end());
    data.insert(data.end(), part.begin(), part.end());
  }
  for (const Feeding feeding : {Feeding{0, 1}, Feeding{1, 1}, Feeding{5000, 4}}) {
    const DecodeOutcome out = DecodeBzip2(stream, data.size(), feeding);
    ASSERT_EQ(out.result, CodecResult::kOk) << "piece " << feeding.maxPiece;
    EXPECT_TRUE(out.finished);
    ASSERT_TRUE(out.output == data);
  }
}

TEST(Bzip2Decoder, CrcIsTheMostSignificantBitFirstCrc32) {
  // The check value of this CRC (CRC-32/BZIP2) for "123456789".
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(Bzip2CrcFinish(Bzip2CrcUpdate(kBzip2CrcInit, digits, sizeof digits)), 0xFC891918u);
}

TEST(Bzip2Decoder, BlocksOutstandingInARunnerComeOutInOrder) {
  const Bytes data = MakeData(DataKind::kMixed, 2u << 20, 5);
  Bytes stream = Bzip2Compress(data, 1);
  const Bytes second = Bzip2Compress(Bytes(data.begin(), data.begin() + 300000), 2);
  stream.insert(stream.end(), second.begin(), second.end());
  Bytes expected = data;
  expected.insert(expected.end(), data.begin(), data.begin() + 300000);
  for (const Feeding feeding : {Feeding{0, 1}, Feeding{3000, 6}}) {
    DeferredRunner runner;
    Bzip2Decoder decoder;
    decoder.SetBlockRunner(&runner);
    const DecodeOutcome out = DecodeBzip2(decoder, stream, expected.size(), feeding);
    ASSERT_EQ(out.result, CodecResult::kOk);
    ASSERT_TRUE(out.output == expected);
    EXPECT_TRUE(runner.pending.empty());
  }
}

// One stream of two level-1 blocks, for the damage tests.
Bytes SmallStream(Bytes* data) {
  *data = MakeData(DataKind::kText, 150000, 3);
  return Bzip2Compress(*data, 1);
}

TEST(Bzip2Decoder, EveryTruncationIsCorrupt) {
  Bytes data;
  const Bytes stream = SmallStream(&data);
  for (size_t cut = 0; cut < stream.size(); cut += (cut < 64 || stream.size() - cut < 64) ? 1 : 97) {
    const Bytes part(stream.begin(), stream.begin() + cut);
    EXPECT_EQ(DecodeBzip2(part, data.size()).result, CodecResult::kCorrupt) << cut;
    EXPECT_EQ(DecodeBzip2(part, UINT64_MAX, {1, 1}).result, CodecResult::kCorrupt) << cut;
  }
}

// A flip either fails or changes nothing decoded: bits that no symbol reads (the
// code lengths of a table no selector names, the padding after the stream CRC)
// carry no data.
TEST(Bzip2Decoder, BitFlipsAreCorruptOrHarmless) {
  Bytes data;
  const Bytes stream = SmallStream(&data);
  size_t harmless = 0;
  for (size_t bit = 0; bit < stream.size() * 8; bit += 37) {
    Bytes damaged = stream;
    damaged[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
    const DecodeOutcome out = DecodeBzip2(damaged, data.size());
    if (out.result == CodecResult::kOk) {
      ASSERT_TRUE(out.output == data) << bit;
      ++harmless;
    } else {
      EXPECT_TRUE(out.result == CodecResult::kCorrupt || out.result == CodecResult::kUnsupported) << bit;
    }
  }
  EXPECT_LT(harmless * 20, stream.size() * 8 / 37);  // nearly every flip is seen
}

TEST(Bzip2Decoder, MalformedFramingAndSizes) {
  Bytes data;
  const Bytes stream = SmallStream(&data);
  struct Row {
    const char* name;
    Bytes input;
    uint64_t size;
    CodecResult expected;
  };
  Bytes trailing = stream;
  trailing.push_back(0);
  Bytes badLevel = stream;
  badLevel[3] = '0';
  // The stream CRC is the 4 bytes after the end magic; the last one holds padding too.
  Bytes badStreamCrc = stream;
  badStreamCrc[stream.size() - 2] ^= 0x01;
  // Bit 0 of the first block body (after BZh1, magic, CRC) marks it randomised.
  Bytes randomised = stream;
  randomised[14] |= 0x80;
  const Row rows[] = {
      {"empty_input", {}, 0, CodecResult::kCorrupt},
      {"trailing_byte", trailing, data.size(), CodecResult::kCorrupt},
      {"level_0", badLevel, data.size(), CodecResult::kCorrupt},
      {"stream_crc", badStreamCrc, data.size(), CodecResult::kCorrupt},
      {"randomised_block", randomised, data.size(), CodecResult::kUnsupported},
      {"declared_size_short", stream, data.size() - 1, CodecResult::kCorrupt},
      {"declared_size_long", stream, data.size() + 1, CodecResult::kCorrupt},
      {"not_bzip2", Bytes(100, 'B'), 100, CodecResult::kCorrupt},
  };
  for (const Row& row : rows) {
    for (const Feeding feeding : {Feeding{0, 1}, Feeding{1, 1}}) {
      const DecodeOutcome out = DecodeBzip2(row.input, row.size, feeding);
      EXPECT_EQ(out.result, row.expected) << row.name;
      EXPECT_FALSE(out.finished) << row.name;
      EXPECT_LE(out.output.size(), row.size) << row.name;
    }
  }
}

TEST(Bzip2Decoder, RefusesProperties) {
  Bzip2Decoder decoder;
  const uint8_t props[1] = {9};
  EXPECT_EQ(decoder.Init(props, 1, 10), CodecResult::kUnsupported);
  EXPECT_EQ(decoder.Init(nullptr, 0, 10), CodecResult::kOk);
}

}  // namespace
