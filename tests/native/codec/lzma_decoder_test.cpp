// The LZMA decoder against liblzma's encoder: properties, sizes, feeding, damage.
#include <gtest/gtest.h>
#include <lzma.h>
#include <sys/resource.h>

#include <random>
#include <string>

#include "codec/lzma2_decoder.h"
#include "codec/lzma_decoder.h"
#include "lzma_fixtures.h"

namespace {

// lc + lp <= 4 is what liblzma's encoder accepts; larger lc is covered by a
// hand-made stream below.
const RoundTrip kRoundTrips[] = {
    {"empty", DataKind::kText, 0, {}},
    {"one_byte", DataKind::kRandom, 1, {}},
    {"text_lc0_lp0_pb0", DataKind::kText, 100000, {0, 0, 0, 1u << 16, 6}},
    {"text_lc4_lp0_pb4", DataKind::kText, 100000, {4, 0, 4, 1u << 16, 6}},
    {"text_lc0_lp4_pb2", DataKind::kText, 100000, {0, 4, 2, 1u << 16, 6}},
    {"text_lc1_lp3_pb1", DataKind::kText, 100000, {1, 3, 1, 1u << 16, 6}},
    {"mixed_lc3_lp1_pb3", DataKind::kMixed, 300000, {3, 1, 3, 1u << 20, 6}},
    {"mixed_lc2_lp2_pb0", DataKind::kMixed, 300000, {2, 2, 0, 1u << 20, 1}},
    {"random", DataKind::kRandom, 200000, {}},
    {"repetitive", DataKind::kRepetitive, 500000, {}},
    // Dictionaries far smaller than the data: the window wraps many times.
    {"mixed_window_wraps", DataKind::kMixed, 3u << 20, {3, 0, 2, 1u << 16, 6}},
    {"text_min_dictionary", DataKind::kText, 200000, {3, 0, 2, 4096, 9}},
    {"mixed_multi_mib", DataKind::kMixed, 5u << 20, {3, 0, 2, 8u << 20, 6}},
};

class LzmaRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(LzmaRoundTrip, MatchesSourceInEveryFeeding) {
  const RoundTrip& c = GetParam();
  const Bytes data = MakeData(c.kind, c.size, 7);
  const Bytes stream = EncodeLzma1(data, c.options);
  const Bytes props = LzmaProperties(c.options);
  for (const Feeding feeding : {Feeding{0, 1}, Feeding{300, 2}, Feeding{70000, 3}}) {
    const DecodeOutcome out = DecodeLzma(props, stream, data.size(), feeding);
    ASSERT_EQ(out.result, CodecResult::kOk) << "piece " << feeding.maxPiece;
    EXPECT_TRUE(out.finished);
    EXPECT_EQ(out.unpackedSoFar, data.size());
    ASSERT_TRUE(out.output == data) << "piece " << feeding.maxPiece;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, LzmaRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& p) { return std::string(p.param.name); });

TEST(LzmaDecoder, ByteAtATimeWithAndWithoutEndMarker) {
  const Bytes data = MakeData(DataKind::kMixed, 40000, 11);
  const LzmaOptions options;
  const Bytes withMarker = EncodeLzma1(data, options);
  const Bytes withoutMarker = EncodeLzma1WithoutMarker(data, options);
  ASSERT_FALSE(withoutMarker.empty());
  ASSERT_LT(withoutMarker.size(), withMarker.size());
  for (const Bytes* stream : {&withMarker, &withoutMarker}) {
    const DecodeOutcome out = DecodeLzma(LzmaProperties(options), *stream, data.size(), {1, 0});
    ASSERT_EQ(out.result, CodecResult::kOk);
    EXPECT_TRUE(out.finished);
    EXPECT_TRUE(out.output == data);
  }
}

TEST(LzmaDecoder, StreamsWithoutEndMarkerInRandomPieces) {
  for (const DataKind kind : {DataKind::kText, DataKind::kRandom, DataKind::kMixed}) {
    for (size_t size : {1u, 2u, 63u, 64u, 65u, 200u, 5000u, 60000u}) {
      const Bytes data = MakeData(kind, size, static_cast<uint32_t>(size));
      const LzmaOptions options{3, 0, 2, 1u << 16, 6};
      const Bytes stream = EncodeLzma1WithoutMarker(data, options);
      ASSERT_FALSE(stream.empty()) << size;
      for (uint32_t seed = 1; seed <= 4; ++seed) {
        const DecodeOutcome out = DecodeLzma(LzmaProperties(options), stream, size, {1 + seed * 17, seed});
        ASSERT_EQ(out.result, CodecResult::kOk) << size;
        ASSERT_TRUE(out.output == data) << size;
      }
    }
  }
}

TEST(LzmaDecoder, AcceptsEveryPropertiesByteAndRejectsTheRest) {
  LzmaDecoder decoder;
  for (unsigned b = 0; b < 256; ++b) {
    const uint8_t props[5] = {static_cast<uint8_t>(b), 0, 0, 1, 0};
    const CodecResult expected = b < 225 ? CodecResult::kOk : CodecResult::kUnsupported;
    EXPECT_EQ(decoder.Init(props, 5, 1000), expected) << b;
  }
  const uint8_t shortProps[4] = {0x5D, 0, 0, 1};
  EXPECT_EQ(decoder.Init(shortProps, 4, 1000), CodecResult::kUnsupported);
}

TEST(LzmaDecoder, LargeLiteralContextDecodesItsOwnLiterals) {
  // lc = 8, lp = 4 (beyond any encoder here): a stream of literals only still
  // decodes the same whatever the context bits, when every probability starts
  // equal. A zero-payload stream makes the decoder read literal 0x00s until the
  // size: the model index grows with lc + lp, which ASan watches.
  const uint8_t props[5] = {static_cast<uint8_t>((0 * 5 + 4) * 9 + 8), 0, 0, 1, 0};
  Bytes stream(5 + 64, 0);
  const DecodeOutcome out = DecodeLzma(Bytes(props, props + 5), stream, 32);
  ASSERT_EQ(out.result, CodecResult::kOk);
  EXPECT_EQ(out.output, Bytes(32, 0));
}

TEST(LzmaDecoder, HugeDictionaryWithSmallOutputAllocatesLittle) {
  // A 1.5 GiB dictionary for a 100-byte file: the window follows the size.
  const Bytes data = MakeData(DataKind::kText, 100, 3);
  LzmaOptions options;
  const Bytes stream = EncodeLzma1(data, options);
  options.dict_size = 0x60000000u;
  const DecodeOutcome out = DecodeLzma(LzmaProperties(options), stream, data.size());
  ASSERT_EQ(out.result, CodecResult::kOk);
  EXPECT_TRUE(out.output == data);
}

#if defined(__SANITIZE_ADDRESS__)
#define DECODER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DECODER_ASAN 1
#endif
#endif

#ifndef DECODER_ASAN
// `mib` MiB of zeros as raw LZMA1, encoded piecewise with a small dictionary.
Bytes EncodeZeros(size_t mib) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 0);
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) return {};
  const Bytes zeros(1u << 20, 0);
  Bytes out(1u << 20);
  strm.next_out = out.data();
  strm.avail_out = out.size();
  for (size_t i = 0; i <= mib; ++i) {
    strm.next_in = zeros.data();
    strm.avail_in = i < mib ? zeros.size() : 0;
    const lzma_action action = i < mib ? LZMA_RUN : LZMA_FINISH;
    while (strm.avail_in > 0 || action == LZMA_FINISH) {
      if (strm.avail_out == 0) {
        out.resize(out.size() * 2);
        strm.next_out = out.data() + strm.total_out;
        strm.avail_out = out.size() - strm.total_out;
      }
      const lzma_ret ret = lzma_code(&strm, action);
      if (ret == LZMA_STREAM_END) break;
      if (ret != LZMA_OK) return {};
    }
  }
  out.resize(strm.total_out);
  lzma_end(&strm);
  return out;
}

// The window follows the output, not the declaration: under a 256 MiB address
// space cap, a small stream declaring a 4 GiB dictionary and 1 TiB of output
// decodes as far as its data goes (then ends as damage: its data runs out); a
// stream whose real output outgrows the cap ends with kOutOfMemory, not a crash.
// Capped in a child process (ASan needs more address space than the cap allows).
TEST(LzmaDecoderDeathTest, WindowGrowsWithTheOutputAndReportsExhaustion) {
  const Bytes small = MakeData(DataKind::kText, 20000, 2);
  const Bytes smallStream = EncodeLzma1(small, {});
  const Bytes zeros = EncodeZeros(320);
  ASSERT_FALSE(zeros.empty());
  auto decodeWithCappedMemory = [&] {
    const rlimit cap = {256u << 20, 256u << 20};
    setrlimit(RLIMIT_AS, &cap);
    const Bytes props = {0x5D, 0xFF, 0xFF, 0xFF, 0xFF};
    const DecodeOutcome declared = DecodeLzma(props, smallStream, uint64_t{1} << 40);
    const uint8_t code = 40;
    Lzma2Decoder lzma2;
    class DiscardingSink : public IDecodedSink {
     public:
      int32_t Put(const uint8_t*, size_t) override { return 0; }
    } sink;
    LzmaDecoder grower;
    size_t used = 0;
    const bool started = grower.Init(props.data(), props.size(), uint64_t{320} << 20) == CodecResult::kOk;
    const CodecResult grown = grower.Decode(zeros.data(), zeros.size(), &used, true, sink);
    const bool ok = declared.result == CodecResult::kCorrupt &&
                    lzma2.Init(&code, 1, uint64_t{3} << 30) == CodecResult::kOk &&
                    started && grown == CodecResult::kOutOfMemory;
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(decodeWithCappedMemory(), ::testing::ExitedWithCode(0), "");
}
#endif

TEST(LzmaDecoder, TruncatedStreamsAreCorrupt) {
  const Bytes data = MakeData(DataKind::kMixed, 20000, 5);
  const LzmaOptions options;
  const Bytes stream = EncodeLzma1WithoutMarker(data, options);
  ASSERT_FALSE(stream.empty());
  for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 8) {
    const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    std::vector<Bytes> outputs;
    for (const Feeding feeding : {Feeding{0, 1}, Feeding{1, 1}}) {
      const DecodeOutcome out = DecodeLzma(LzmaProperties(options), part, data.size(), feeding);
      EXPECT_EQ(out.result, CodecResult::kCorrupt) << "cut " << cut;
      EXPECT_FALSE(out.finished);
      EXPECT_LT(out.output.size(), data.size());
      outputs.push_back(out.output);
    }
    // What is delivered before the end is found does not depend on the cutting.
    EXPECT_TRUE(outputs[0] == outputs[1]) << "cut " << cut;
  }
}

TEST(LzmaDecoder, DamagedStreamsEndWithoutFault) {
  const Bytes data = MakeData(DataKind::kMixed, 30000, 9);
  const LzmaOptions options{3, 0, 2, 4096, 6};
  const Bytes stream = EncodeLzma1(data, options);
  std::mt19937 rng(5);
  int corrupt = 0;
  for (int i = 0; i < 300; ++i) {
    Bytes bad = stream;
    const size_t at = 5 + rng() % (bad.size() - 5);
    bad[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
    const DecodeOutcome out =
        DecodeLzma(LzmaProperties(options), bad, data.size(), {977, static_cast<uint32_t>(i)});
    ASSERT_LE(out.output.size(), data.size());
    if (out.result == CodecResult::kCorrupt) ++corrupt;
    else ASSERT_EQ(out.result, CodecResult::kOk);
    // Damage yields the same bytes and result whichever way the input is cut.
    const DecodeOutcome whole = DecodeLzma(LzmaProperties(options), bad, data.size(), {0, 1});
    ASSERT_EQ(whole.result, out.result) << "flip " << i;
    ASSERT_TRUE(whole.output == out.output) << "flip " << i;
  }
  EXPECT_GT(corrupt, 0);
}

// Output per input byte is bounded: even the most probable symbols cost a
// fraction of a bit, so a short hostile stream cannot make the decoder run on
// towards a huge declared size (4 GiB here) without reading input.
TEST(LzmaDecoder, WorkPerInputByteIsBounded) {
  for (const uint8_t fill : {0x00, 0xFF, 0x55}) {
    Bytes stream(5 + 2000, fill);
    stream[0] = 0;
    const uint8_t props[5] = {0x5D, 0, 0, 1, 0};
    const DecodeOutcome out = DecodeLzma(Bytes(props, props + 5), stream, uint64_t{1} << 32);
    EXPECT_NE(out.result, CodecResult::kOk) << int{fill};
    EXPECT_LT(out.output.size(), stream.size() * 20000) << int{fill};
  }
}

TEST(LzmaDecoder, NonZeroFirstByteIsCorrupt) {
  const Bytes data = MakeData(DataKind::kText, 1000, 1);
  Bytes stream = EncodeLzma1(data, {});
  stream[0] = 1;
  EXPECT_EQ(DecodeLzma(LzmaProperties({}), stream, data.size()).result, CodecResult::kCorrupt);
}

TEST(LzmaDecoder, EndMarkerBeforeTheSizeIsCorrupt) {
  const Bytes data = MakeData(DataKind::kText, 1000, 1);
  const Bytes stream = EncodeLzma1(data, {});
  const DecodeOutcome out = DecodeLzma(LzmaProperties({}), stream, data.size() + 1);
  EXPECT_EQ(out.result, CodecResult::kCorrupt);
  EXPECT_FALSE(out.finished);
}

TEST(LzmaDecoder, UnknownSizeEndsAtTheEndMarker) {
  const Bytes data = MakeData(DataKind::kMixed, 100000, 4);
  const Bytes stream = EncodeLzma1(data, {});
  for (const Feeding feeding : {Feeding{0, 1}, Feeding{1, 1}, Feeding{999, 2}}) {
    const DecodeOutcome out = DecodeLzma(LzmaProperties({}), stream, LzmaDecoder::kUnknownUnpackSize, feeding);
    ASSERT_EQ(out.result, CodecResult::kOk);
    EXPECT_TRUE(out.finished);
    EXPECT_TRUE(out.output == data);
  }
  // Without its marker the stream just stops: damage when the size is unknown.
  const Bytes noMarker = EncodeLzma1WithoutMarker(MakeData(DataKind::kText, 5000, 4), {});
  ASSERT_FALSE(noMarker.empty());
  EXPECT_EQ(DecodeLzma(LzmaProperties({}), noMarker, LzmaDecoder::kUnknownUnpackSize).result,
            CodecResult::kCorrupt);
}

TEST(LzmaDecoder, SinkFailureStopsDecodingWithItsCode) {
  class FailingSink : public IDecodedSink {
   public:
    int32_t Put(const uint8_t*, size_t) override { return 0x70; }
  } sink;
  const Bytes data = MakeData(DataKind::kText, 100000, 1);
  const Bytes stream = EncodeLzma1(data, {});
  const Bytes props = LzmaProperties({});
  LzmaDecoder decoder;
  ASSERT_EQ(decoder.Init(props.data(), props.size(), data.size()), CodecResult::kOk);
  size_t used = 0;
  EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), &used, true, sink), CodecResult::kSinkFailed);
  EXPECT_EQ(decoder.SinkStatus(), 0x70);
  EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), &used, true, sink), CodecResult::kSinkFailed);
}

}  // namespace
