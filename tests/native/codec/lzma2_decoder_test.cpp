// The LZMA2 decoder against liblzma's encoder, and hand-built chunk sequences.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "codec/lzma2_decoder.h"
#include "lzma_fixtures.h"

namespace {

const RoundTrip kRoundTrips[] = {
    {"empty", DataKind::kText, 0, {}},
    {"one_byte", DataKind::kText, 1, {}},
    {"text_lc0_lp0_pb0", DataKind::kText, 200000, {0, 0, 0, 1u << 16, 6}},
    {"text_lc4_lp0_pb4", DataKind::kText, 200000, {4, 0, 4, 1u << 16, 6}},
    {"text_lc0_lp4_pb1", DataKind::kText, 200000, {0, 4, 1, 1u << 16, 6}},
    {"mixed_lc1_lp1_pb3", DataKind::kMixed, 500000, {1, 1, 3, 1u << 20, 6}},
    // Incompressible data comes out as stored chunks (control 01 and 02).
    {"random_stored_chunks", DataKind::kRandom, 300000, {}},
    // Past the 2 MiB unpacked limit of a chunk: several LZMA chunks in a row.
    {"repetitive_many_chunks", DataKind::kRepetitive, 7u << 20, {}},
    {"mixed_window_wraps", DataKind::kMixed, 3u << 20, {3, 0, 2, 1u << 16, 6}},
    {"mixed_multi_mib", DataKind::kMixed, 6u << 20, {3, 0, 2, 8u << 20, 6}},
};

class Lzma2RoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(Lzma2RoundTrip, MatchesSourceInEveryFeeding) {
  const RoundTrip& c = GetParam();
  const Bytes data = MakeData(c.kind, c.size, 13);
  const Bytes stream = EncodeLzma2(data, c.options);
  const uint8_t code = Lzma2DictionaryByte(c.options.dict_size);
  for (const Feeding feeding : {Feeding{0, 1}, Feeding{500, 2}, Feeding{100000, 3}}) {
    const DecodeOutcome out = DecodeLzma2(code, stream, data.size(), feeding);
    ASSERT_EQ(out.result, CodecResult::kOk) << "piece " << feeding.maxPiece;
    EXPECT_TRUE(out.finished);
    ASSERT_TRUE(out.output == data) << "piece " << feeding.maxPiece;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Lzma2RoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& p) { return std::string(p.param.name); });

// Chained raw streams: every part starts with a dictionary reset, and each part
// brings its own lc/lp/pb.
TEST(Lzma2Decoder, ConcatenatedStreamsResetDictionaryAndProperties) {
  const LzmaOptions parts[] = {{3, 0, 2, 1u << 16, 6}, {0, 4, 0, 1u << 16, 6},
                               {1, 2, 4, 1u << 16, 1}, {4, 0, 2, 1u << 16, 6}};
  Bytes data, stream;
  uint32_t seed = 1;
  for (const LzmaOptions& o : parts) {
    const Bytes part = MakeData(seed % 2 ? DataKind::kMixed : DataKind::kRandom, 70000 * seed, seed);
    Bytes encoded = EncodeLzma2(part, o);
    ASSERT_EQ(encoded.back(), 0);
    encoded.pop_back();
    stream.insert(stream.end(), encoded.begin(), encoded.end());
    data.insert(data.end(), part.begin(), part.end());
    ++seed;
  }
  stream.push_back(0);
  for (const Feeding feeding : {Feeding{0, 1}, Feeding{1, 1}, Feeding{333, 4}}) {
    const DecodeOutcome out = DecodeLzma2(Lzma2DictionaryByte(1u << 16), stream, data.size(), feeding);
    ASSERT_EQ(out.result, CodecResult::kOk);
    ASSERT_TRUE(out.output == data);
  }
}

TEST(Lzma2Decoder, RandomDataUsesStoredChunks) {
  const Bytes stream = EncodeLzma2(MakeData(DataKind::kRandom, 150000, 2), {});
  EXPECT_EQ(stream[0], 0x01);  // the fixture really exercises stored chunks
}

// A stream of stored chunks, built by hand: control, big-endian size - 1, bytes.
Bytes StoredChunk(uint8_t control, const Bytes& payload) {
  Bytes c(3 + payload.size());
  c[0] = control;
  c[1] = static_cast<uint8_t>((payload.size() - 1) >> 8);
  c[2] = static_cast<uint8_t>(payload.size() - 1);
  std::copy(payload.begin(), payload.end(), c.begin() + 3);
  return c;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Lzma2Decoder, ChunkSequenceRules) {
  const Bytes abc = {'a', 'b', 'c'};
  // One LZMA chunk with every reset, from a one-chunk encoding of 300 'x'. With
  // lc = lp = pb = 0 no context reaches back before the chunk, so the same chunk
  // decodes to the same bytes after other history too.
  const Bytes xs(300, 'x');
  Bytes lzmaChunk = EncodeLzma2(xs, {0, 0, 0, 1u << 16, 6});
  ASSERT_EQ(lzmaChunk.back(), 0);
  lzmaChunk.pop_back();
  ASSERT_EQ(lzmaChunk[0] & 0xE0, 0xE0);
  // The same chunk with fewer resets: control bits 5-6 changed, the props byte gone.
  auto withReset = [&](uint8_t resetBits) {
    Bytes c(lzmaChunk.begin(), lzmaChunk.end());
    c[0] = static_cast<uint8_t>(resetBits | (lzmaChunk[0] & 0x1F));
    std::copy(lzmaChunk.begin() + 6, lzmaChunk.end(), c.begin() + 5);
    c.pop_back();
    return c;
  };
  const Bytes noReset = withReset(0x80);
  const Bytes stateOnly = withReset(0xA0);
  // An LZMA1 stream with its end marker as a chunk that promises one byte more.
  const Bytes marked = EncodeLzma1(xs, {});
  const size_t promised = xs.size() + 1;
  Bytes markerChunk(6 + marked.size());
  const uint8_t markerHeader[6] = {static_cast<uint8_t>(0xE0 | ((promised - 1) >> 16)),
                                   static_cast<uint8_t>((promised - 1) >> 8), static_cast<uint8_t>(promised - 1),
                                   static_cast<uint8_t>((marked.size() - 1) >> 8),
                                   static_cast<uint8_t>(marked.size() - 1), 0x5D};
  std::copy(markerHeader, markerHeader + 6, markerChunk.begin());
  std::copy(marked.begin(), marked.end(), markerChunk.begin() + 6);
  // The chunk claiming one packed byte more than its range coder uses.
  Bytes padded = lzmaChunk;
  const size_t packedSize = ((size_t{padded[3]} << 8) | padded[4]) + 1;
  padded[3] = static_cast<uint8_t>(packedSize >> 8);
  padded[4] = static_cast<uint8_t>(packedSize);
  padded.push_back(0);
  // The chunk with its last byte changed: the range coder does not end flushed.
  Bytes badFlush = lzmaChunk;
  badFlush.back() ^= 0x40;
  Bytes badProps = lzmaChunk;
  badProps[5] = static_cast<uint8_t>((0 * 5 + 2) * 9 + 3);  // lc + lp = 5

  struct Case {
    const char* name;
    Bytes stream;
    uint64_t size;
    CodecResult result;
  };
  const Case cases[] = {
      {"stored_then_end", Concat({StoredChunk(1, abc), {0}}), 3, CodecResult::kOk},
      {"stored_no_reset_after_reset", Concat({StoredChunk(1, abc), StoredChunk(2, abc), {0}}), 6,
       CodecResult::kOk},
      {"end_at_once", {0}, 0, CodecResult::kOk},
      {"first_stored_without_reset", Concat({StoredChunk(2, abc), {0}}), 3, CodecResult::kCorrupt},
      {"first_lzma_without_reset", Concat({noReset, {0}}), 300, CodecResult::kCorrupt},
      {"lzma_before_any_properties", Concat({StoredChunk(1, abc), stateOnly, {0}}), 303,
       CodecResult::kCorrupt},
      {"lzma_continuing_after_stored", Concat({lzmaChunk, StoredChunk(2, abc), stateOnly, {0}}), 603,
       CodecResult::kOk},
      {"invalid_control", Concat({StoredChunk(1, abc), {0x03}}), 3, CodecResult::kCorrupt},
      {"chunk_beyond_size", Concat({StoredChunk(1, abc), {0}}), 2, CodecResult::kCorrupt},
      {"end_before_size", Concat({StoredChunk(1, abc), {0}}), 4, CodecResult::kCorrupt},
      {"lc_plus_lp_over_4", Concat({badProps, {0}}), 300, CodecResult::kCorrupt},
      {"packed_byte_left_over", Concat({padded, {0}}), 300, CodecResult::kCorrupt},
      {"range_coder_not_flushed", Concat({badFlush, {0}}), 300, CodecResult::kCorrupt},
      {"end_marker_inside_chunk", Concat({markerChunk, {0}}), promised, CodecResult::kCorrupt},
      {"truncated_stored", Bytes{1, 0, 2, 'a'}, 3, CodecResult::kCorrupt},
      {"truncated_header", Bytes{0xE0, 0}, 3, CodecResult::kCorrupt},
      {"no_end_byte_but_size_reached", StoredChunk(1, abc), 3, CodecResult::kOk},
  };
  for (const Case& c : cases) {
    for (const Feeding feeding : {Feeding{0, 1}, Feeding{1, 1}}) {
      const DecodeOutcome out = DecodeLzma2(16, c.stream, c.size, feeding);
      EXPECT_EQ(out.result, c.result) << c.name;
      if (c.result == CodecResult::kOk) {
        EXPECT_TRUE(out.finished) << c.name;
        EXPECT_EQ(out.output.size(), c.size) << c.name;
      }
      if (std::string(c.name) == "lzma_continuing_after_stored") {
        EXPECT_TRUE(out.output == Concat({xs, abc, xs})) << c.name;
      }
    }
  }
}

TEST(Lzma2Decoder, DictionaryCodesAboveFortyAreUnsupported) {
  Lzma2Decoder decoder;
  for (unsigned code = 0; code < 256; ++code) {
    const uint8_t prop = static_cast<uint8_t>(code);
    const CodecResult expected = code <= 40 ? CodecResult::kOk : CodecResult::kUnsupported;
    EXPECT_EQ(decoder.Init(&prop, 1, 4096), expected) << code;
  }
}

TEST(Lzma2Decoder, TruncatedAndDamagedStreams) {
  const Bytes data = MakeData(DataKind::kMixed, 200000, 21);
  const LzmaOptions options{3, 0, 2, 1u << 16, 6};
  const Bytes stream = EncodeLzma2(data, options);
  const uint8_t code = Lzma2DictionaryByte(options.dict_size);
  for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 4) {
    const Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    const DecodeOutcome out = DecodeLzma2(code, part, data.size(), {4000, 1});
    EXPECT_EQ(out.result, CodecResult::kCorrupt) << "cut " << cut;
    // What is delivered before the end is found does not depend on the cutting.
    EXPECT_TRUE(DecodeLzma2(code, part, data.size(), {0, 1}).output == out.output) << "cut " << cut;
  }
  std::mt19937 rng(8);
  int corrupt = 0;
  for (int i = 0; i < 200; ++i) {
    Bytes bad = stream;
    bad[rng() % bad.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
    const DecodeOutcome out = DecodeLzma2(code, bad, data.size(), {4000, static_cast<uint32_t>(i)});
    ASSERT_LE(out.output.size(), data.size());
    if (out.result == CodecResult::kCorrupt) ++corrupt;
    else ASSERT_EQ(out.result, CodecResult::kOk);
    // Damage yields the same bytes and result whichever way the input is cut.
    const DecodeOutcome whole = DecodeLzma2(code, bad, data.size(), {0, 1});
    ASSERT_EQ(whole.result, out.result) << "flip " << i;
    ASSERT_TRUE(whole.output == out.output) << "flip " << i;
  }
  EXPECT_GT(corrupt, 0);
}

// A stream damaged after all its output (where its end byte belongs) hands over
// everything but its last byte, however the input is cut: also when the last chunk
// ends exactly where a piece does, so the damage comes in a call of its own. A
// writer then never completes the stream's last file.
TEST(Lzma2Decoder, DamageAfterTheOutputHoldsBackTheLastByte) {
  const Bytes data = MakeData(DataKind::kMixed, 100000, 4);
  const LzmaOptions options{3, 0, 2, 1u << 16, 6};
  const Bytes stream = EncodeLzma2(data, options);
  const uint8_t code = Lzma2DictionaryByte(options.dict_size);
  ASSERT_EQ(stream.back(), 0);
  const Bytes dataButLast(data.begin(), data.end() - 1);
  // An undefined control byte, a stored chunk with a reset, an LZMA chunk: none
  // may follow a complete output.
  for (const Bytes& tail : {Bytes{0x03}, Bytes{0x01, 0x00, 0x00, 'x'}, Bytes{0xE0, 0x00, 0x00, 0x00, 0x05, 0x5D}}) {
    Bytes bad(stream.begin(), stream.end() - 1);
    bad.insert(bad.end(), tail.begin(), tail.end());
    for (const Feeding feeding : {Feeding{0, 1}, Feeding{1, 1}, Feeding{3000, 2}}) {
      const DecodeOutcome out = DecodeLzma2(code, bad, data.size(), feeding);
      EXPECT_EQ(out.result, CodecResult::kCorrupt) << int{tail[0]};
      EXPECT_TRUE(out.output == dataButLast) << int{tail[0]} << ", piece " << feeding.maxPiece;
    }
    Lzma2Decoder decoder;
    ASSERT_EQ(decoder.Init(&code, 1, data.size()), CodecResult::kOk);
    Bytes output;
    VectorSink sink(&output);
    const size_t chunksEnd = stream.size() - 1;
    size_t used = 0;
    EXPECT_EQ(decoder.Decode(bad.data(), chunksEnd, &used, false, sink), CodecResult::kOk);
    EXPECT_EQ(used, chunksEnd);
    EXPECT_EQ(decoder.Decode(bad.data() + chunksEnd, bad.size() - chunksEnd, &used, true, sink),
              CodecResult::kCorrupt);
    EXPECT_TRUE(output == dataButLast) << int{tail[0]} << ", cut at the end byte";
  }
}

}  // namespace
