// The Deflate and Deflate64 decoders: against zlib's encoder and decoder, against
// the test-side writer's long lengths and far distances, and on damage.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "codec/deflate_decoder.h"
#include "deflate_test_encoder.h"
#include "lzma_fixtures.h"

namespace {

constexpr uint64_t kUnknown = DeflateDecoder::kUnknownUnpackSize;
// The decoder's window moves after 1 MiB of output beyond its 64 KiB of history.
constexpr size_t kWindowTurn = (size_t{1} << 20) + (size_t{64} << 10);

// Uses a fresh decoder per call and reports a refused Init in the same form as a decoding result,
// so callers need to check only one field.
template <typename Decoder = DeflateDecoder>
DecodeOutcome Inflate(const Bytes& stream, uint64_t unpackSize, Feeding feeding = {}) {
  Decoder decoder;
  const CodecResult init = decoder.Init(nullptr, 0, unpackSize);
  if (init != CodecResult::kOk) return DecodeOutcome{init, false, {}, 0};
  return DecodeInPieces(decoder, stream, feeding);
}

// Each way of cutting the input must give the same, whole output.
template <typename Decoder = DeflateDecoder>
void ExpectInflates(const Bytes& stream, const Bytes& data, bool byteByByte = true) {
  std::vector<Feeding> feedings = {{0, 1}, {300, 2}, {70000, 3}};
  if (byteByByte) feedings.push_back({1, 0});
  for (const Feeding feeding : feedings) {
    // With the size unknown the decoder has only the final block to tell it where the output ends,
    // so both ways of stopping are covered.
    for (const uint64_t size : {uint64_t{data.size()}, kUnknown}) {
      const DecodeOutcome out = Inflate<Decoder>(stream, size, feeding);
      // A failed ASSERT leaves only this helper, so a caller that loops goes on with its next
      // case.
      ASSERT_EQ(out.result, CodecResult::kOk) << "piece " << feeding.maxPiece;
      EXPECT_TRUE(out.finished);
      EXPECT_EQ(out.unpackedSoFar, data.size());
      ASSERT_TRUE(out.output == data) << "piece " << feeding.maxPiece;
    }
  }
}

struct ZlibRow {
  const char* name;
  DataKind kind;
  size_t size;
  int level;
  int strategy;
};
// gtest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const ZlibRow& row, std::ostream* os) { *os << row.name; }

// Level 0 makes zlib write stored blocks. These hold at most 65535 bytes, so 200000 bytes need at
// least four. Z_FIXED rules out dynamic codes, Z_HUFFMAN_ONLY rules out matches and Z_RLE allows
// only distance 1. Names become test names, so they must be unique and made of letters, digits and
// underscores.
const ZlibRow kZlibRows[] = {
    {"empty", DataKind::kText, 0, 6, Z_DEFAULT_STRATEGY},
    {"one_byte", DataKind::kRandom, 1, 6, Z_DEFAULT_STRATEGY},
    {"stored_blocks", DataKind::kMixed, 200000, 0, Z_DEFAULT_STRATEGY},
    {"fixed_blocks", DataKind::kText, 100000, 6, Z_FIXED},
    {"huffman_only", DataKind::kMixed, 100000, 6, Z_HUFFMAN_ONLY},
    {"runs", DataKind::kRepetitive, 300000, 6, Z_RLE},
    {"random", DataKind::kRandom, 200000, 6, Z_DEFAULT_STRATEGY},
    {"window_32k", DataKind::kText, 32768, 9, Z_DEFAULT_STRATEGY},
    {"window_32k_plus_1", DataKind::kMixed, 32769, 9, Z_DEFAULT_STRATEGY},
    {"window_turn", DataKind::kMixed, kWindowTurn, 6, Z_DEFAULT_STRATEGY},
    {"window_turn_plus_1", DataKind::kText, kWindowTurn + 1, 1, Z_DEFAULT_STRATEGY},
    {"level_1", DataKind::kMixed, 300000, 1, Z_DEFAULT_STRATEGY},
    {"level_2", DataKind::kMixed, 300000, 2, Z_DEFAULT_STRATEGY},
    {"level_3", DataKind::kMixed, 300000, 3, Z_DEFAULT_STRATEGY},
    {"level_4", DataKind::kMixed, 300000, 4, Z_DEFAULT_STRATEGY},
    {"level_5", DataKind::kMixed, 300000, 5, Z_DEFAULT_STRATEGY},
    {"level_7", DataKind::kMixed, 300000, 7, Z_DEFAULT_STRATEGY},
    {"level_8", DataKind::kMixed, 300000, 8, Z_DEFAULT_STRATEGY},
    {"level_9", DataKind::kMixed, 300000, 9, Z_DEFAULT_STRATEGY},
    {"mixed_multi_mib", DataKind::kMixed, 5u << 20, 6, Z_DEFAULT_STRATEGY},
};

class DeflateAgainstZlib : public ::testing::TestWithParam<ZlibRow> {};

TEST_P(DeflateAgainstZlib, MatchesSourceInEveryFeeding) {
  const ZlibRow& row = GetParam();
  const Bytes data = MakeData(row.kind, row.size, 17);
  ExpectInflates(ZlibDeflate(data, row.level, row.strategy), data);
}

INSTANTIATE_TEST_SUITE_P(Table, DeflateAgainstZlib, ::testing::ValuesIn(kZlibRows),
                         [](const ::testing::TestParamInfo<ZlibRow>& p) { return std::string(p.param.name); });

// Real files: this test program, the C library and a license text.
TEST(DeflateDecoder, RealFilesAtEveryLevel) {
  Bytes data;
  for (const char* path : {"/proc/self/exe", "/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/share/common-licenses/GPL-3"}) {
    std::ifstream f(path, std::ios::binary);
    data.insert(data.end(), std::istreambuf_iterator<char>(f), {});
  }
  // A file that cannot be opened adds nothing, so this check is what notices that the inputs are
  // absent.
  ASSERT_GT(data.size(), size_t{2} << 20);
  for (int level = 0; level <= 9; ++level) {
    SCOPED_TRACE(level);
    // Byte-by-byte feeding is left out because the data is over 2 MiB and is already decoded six
    // times per level.
    ExpectInflates(ZlibDeflate(data, level, Z_DEFAULT_STRATEGY), data, false);
  }
}

// zlib never reaches back the whole 32 KiB; the writer does, and zlib agrees
// with the stream it makes.
TEST(DeflateDecoder, DistanceOfExactly32KiB) {
  DeflateWriter w(false);
  w.BeginFixed(false);
  // Exactly 32768 literals come first, so the first match at distance 32768 starts at the very
  // first output byte.
  w.Literals(MakeData(DataKind::kRandom, 32768, 5));
  w.Match(258, 32768);
  w.Match(3, 32768);
  w.Match(100, 32767);
  w.EndBlock();
  w.Stored(MakeData(DataKind::kText, 1000, 6), false);
  w.BeginFixed(true);
  // The history carries over block boundaries: this match reaches back past the 1000 stored bytes
  // into the output of the first block.
  w.Match(258, 32768);
  w.EndBlock();
  const Bytes stream = w.Finish();
  // zlib must accept the stream first, so that a failure below points to the decoder and not to
  // the writer.
  ASSERT_EQ(ZlibInflate(stream, w.Expected().size()), w.Expected());
  ExpectInflates(stream, w.Expected());
}

// Deflate64: stored and fixed blocks with the longest length (symbol 285 with
// all 16 extra bits set), lengths through 285 that Deflate writes otherwise,
// and the distance symbols 30 and 31 up to exactly 64 KiB.
TEST(Deflate64Decoder, LongLengthsAndFarDistances) {
  DeflateWriter w(true);
  const Bytes random = MakeData(DataKind::kRandom, 70000, 9);
  // A stored block's length field has 16 bits, so the 70000 bytes are split into 65535 and 4465.
  // Together they give the distance of 65536 below enough history.
  w.Stored(Bytes(random.begin(), random.begin() + 65535), false);
  w.Stored(Bytes(random.begin() + 65535, random.end()), false);
  w.BeginFixed(false);
  // In Deflate64 symbol 285 has base 3, so 3 + 65535 = 65538. Distance symbol 31 has base 49153,
  // so 49153 + 16383 = 65536.
  w.Match(65538, 65536);  // 285 + 0xFFFF, 31 + 0x3FFF
  w.Match(65538, 32769);  // 31 + 0, 30 + 0
  w.Match(300, 49153);
  // The top of distance symbol 30: 32769 + 16383 = 49152, one below the base of symbol 31.
  w.Match(40000, 49152);  // 30 + 0x3FFF
  w.Literal('x');
  // The third argument picks the length symbol. Length 3 would normally be 257, but in Deflate64
  // symbol 285 with zero extra bits means 3 as well.
  w.Match(3, 1, 285);     // 285 + 0
  w.Match(258, 7);        // 285 + 255
  w.Match(259, 2);
  // Symbol 284 has base 227 and 5 extra bits, so 257 is 227 + 30.
  w.Match(257, 65536, 284);
  w.EndBlock();
  // 226 codes of 8 bits and 60 of 9 make a complete code of 286 symbols.
  std::vector<uint8_t> litLen(286, 8);
  std::fill(litLen.begin() + 226, litLen.end(), 9);
  // Both codes must be complete or the decoder would refuse the block: 226/256 + 60/512 = 1 for
  // the literals and lengths, and 32 codes of 5 bits give 32/32 for the distances.
  w.BeginDynamic(true, litLen, std::vector<uint8_t>(32, 5));
  w.Match(1000, 65536);
  w.Match(20000, 40000);
  w.EndBlock();
  const Bytes stream = w.Finish();
  ExpectInflates<Deflate64Decoder>(stream, w.Expected());
  // The same stream is not Deflate: its symbols mean other things there.
  EXPECT_EQ(Inflate(stream, w.Expected().size()).result, CodecResult::kCorrupt);
}

TEST(Deflate64Decoder, GreedyEncoderOnMultiMiBData) {
  for (const DataKind kind : {DataKind::kMixed, DataKind::kRepetitive, DataKind::kText}) {
    const Bytes data = MakeData(kind, 3u << 20, 21);
    // Only the mixed data is also fed byte by byte, which keeps the run time of the 3 MiB inputs
    // down.
    ExpectInflates<Deflate64Decoder>(EncodeGreedy(data, true, 300000, 3), data, kind == DataKind::kMixed);
  }
}

TEST(DeflateDecoder, GreedyEncoderAgreesWithZlib) {
  const Bytes data = MakeData(DataKind::kMixed, 1u << 20, 22);
  const Bytes stream = EncodeGreedy(data, false, 100000, 4);
  ASSERT_EQ(ZlibInflate(stream, data.size()), data);
  ExpectInflates(stream, data, false);
}

TEST(DeflateDecoder, RefusesProperties) {
  const uint8_t props[1] = {0};
  DeflateDecoder deflate;
  Deflate64Decoder deflate64;
  EXPECT_EQ(deflate.Init(props, 1, 10), CodecResult::kUnsupported);
  EXPECT_EQ(deflate64.Init(props, 1, 10), CodecResult::kUnsupported);
  // The size decides, not the pointer: a non-null pointer with 0 bytes counts as no properties.
  EXPECT_EQ(deflate.Init(props, 0, 10), CodecResult::kOk);
}

TEST(DeflateDecoder, ReusedAfterInit) {
  DeflateDecoder decoder;
  // The same decoder takes streams of 50000, 100000 and 150000 bytes, so anything Init failed to
  // reset from the previous stream would spoil the next one.
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    const Bytes data = MakeData(DataKind::kMixed, 50000 * seed, seed);
    ASSERT_EQ(decoder.Init(nullptr, 0, data.size()), CodecResult::kOk);
    const DecodeOutcome out = DecodeInPieces(decoder, ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY), {999, seed});
    ASSERT_EQ(out.result, CodecResult::kOk);
    EXPECT_TRUE(out.output == data);
  }
}

TEST(DeflateDecoder, SinkFailureStops) {
  class RefusingSink : public IDecodedSink {
   public:
    // A nonzero return stops the decoder, which keeps the value for SinkStatus.
    int32_t Put(const uint8_t*, size_t) override { return 7; }
  } sink;
  const Bytes data = MakeData(DataKind::kText, 5000, 3);
  const Bytes stream = ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
  DeflateDecoder decoder;
  ASSERT_EQ(decoder.Init(nullptr, 0, data.size()), CodecResult::kOk);
  size_t used = 0;
  EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), &used, true, sink), CodecResult::kSinkFailed);
  EXPECT_EQ(decoder.SinkStatus(), 7);
  // The failure is sticky: a second call with the same input reports it again instead of resuming.
  EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), &used, true, sink), CodecResult::kSinkFailed);
  EXPECT_FALSE(decoder.IsFinished());
}

// After the final block the stream is over: trailing bytes are not taken, and
// empty blocks before it are fine once the output is complete.
TEST(DeflateDecoder, EndsAtTheFinalBlock) {
  DeflateWriter w(false);
  w.BeginFixed(false);
  w.Literals(MakeData(DataKind::kText, 100, 4));
  w.EndBlock();
  // An empty stored block and then an empty fixed block follow the 100 bytes. The output is
  // already complete here, but the stream ends only with the block marked final.
  w.Stored({}, false);
  w.BeginFixed(true);
  w.EndBlock();
  Bytes stream = w.Finish();
  const size_t streamSize = stream.size();
  stream.insert(stream.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  DeflateDecoder decoder;
  ASSERT_EQ(decoder.Init(nullptr, 0, 100), CodecResult::kOk);
  Bytes out;
  VectorSink sink(&out);
  size_t used = 0;
  // Passing false says more input may follow, so the decoder has to stop because of the final
  // block and not because the input ran out.
  ASSERT_EQ(decoder.Decode(stream.data(), stream.size(), &used, false, sink), CodecResult::kOk);
  EXPECT_TRUE(decoder.IsFinished());
  // The four extra bytes must stay unconsumed, so that the caller can tell where the stream ended.
  EXPECT_EQ(used, streamSize);
  EXPECT_TRUE(out == w.Expected());
}

// One damaged stream per row, each built field by field; `deflate64Ok` says the
// same bits are valid Deflate64.
struct DamageRow {
  const char* name;
  // A plain function pointer, so the lambdas in the table must not capture anything.
  void (*build)(DeflateWriter& w);
  uint64_t unpackSize;
  bool deflate64Ok;
  bool needsEnd = false;  // the fault shows only once the input is known to end
};
void PrintTo(const DamageRow& row, std::ostream* os) { *os << row.name; }

// A dynamic header up to its code-length code: HLIT, HDIST and the lengths of
// the code-length code symbols, in the stored order.
void Counts(DeflateWriter& w, unsigned litLen, unsigned dist, const std::vector<uint8_t>& codeLen) {
  w.Bits(0, 1);
  w.Bits(2, 2);
  w.Bits(litLen - 257, 5);
  w.Bits(dist - 1, 5);
  w.Bits(static_cast<uint32_t>(codeLen.size() - 4), 4);
  for (uint8_t len : codeLen) w.Bits(len, 3);
}

// Symbols not named get length 0, meaning no code. Each named symbol must be below count, as the
// index is not checked.
std::vector<uint8_t> LitLenWith(unsigned count, std::initializer_list<std::pair<unsigned, uint8_t>> set) {
  std::vector<uint8_t> lengths(count, 0);
  for (const auto& [symbol, length] : set) lengths[symbol] = length;
  return lengths;
}

// A row should hold one fault and be sound up to it, so that the refusal has one cause. In
// stored_length_check the length 5 needs the complement 0xFFFA, and 0xFFFB differs in one bit.
// Code lengths given to Counts go in the stored order 16, 17, 18, 0, so the fourth entry belongs
// to symbol 0.
const DamageRow kDamage[] = {
    {"reserved_block_type", [](DeflateWriter& w) { w.Bits(7, 3); }, 10, false},
    {"stored_length_check", [](DeflateWriter& w) { w.Bits(1, 3); w.Bits(5, 5); w.Bits(0x0005, 16); w.Bits(0xFFFB, 16); }, 5, false},
    {"287_litlen_codes", [](DeflateWriter& w) { Counts(w, 287, 1, std::vector<uint8_t>(16, 4)); }, 10, false},
    {"32_distance_codes", [](DeflateWriter& w) {
       // Two 1-bit codes and 32 distance codes of 5 bits are both complete, so the number of
       // distance codes is all Deflate can object to. Deflate64 uses symbols 30 and 31 and decodes
       // the single byte.
       w.BeginDynamic(true, LitLenWith(257, {{0, 1}, {256, 1}}), std::vector<uint8_t>(32, 5));
       w.LitLenSymbol(0);
       w.LitLenSymbol(256);
     }, 1, true},
    // Code-length code {0: "0"} alone: every code decodes to a plain length.
    {"code_length_code_incomplete", [](DeflateWriter& w) { Counts(w, 257, 1, {0, 0, 0, 1}); }, 10, false},
    {"code_length_code_oversubscribed", [](DeflateWriter& w) { Counts(w, 257, 1, {1, 1, 1, 0}); }, 10, false},
    // Code-length code {0: "0", 16: "1"}: the first length repeats nothing.
    {"repeat_without_previous", [](DeflateWriter& w) { Counts(w, 257, 1, {1, 0, 0, 1}); w.Bits(1, 1); w.Bits(0, 2); }, 10, false},
    // Code-length code {0: "0", 18: "1"}: 3 x 138 zeros pass 258 lengths.
    {"repeat_past_the_lengths", [](DeflateWriter& w) {
       // Symbol 18 repeats zero 11 + 127 = 138 times. There are 257 + 1 = 258 lengths to fill, so
       // the second repeat already runs past them at 276.
       Counts(w, 257, 1, {0, 0, 1, 1});
       for (int i = 0; i < 3; ++i) { w.Bits(1, 1); w.Bits(127, 7); }
     }, 10, false},
    {"no_end_of_block_code", [](DeflateWriter& w) { w.BeginDynamic(true, LitLenWith(257, {{0, 1}, {1, 1}}), {1}); }, 10, false},
    {"litlen_oversubscribed", [](DeflateWriter& w) {
       // Three 1-bit codes claim 3/2 of the code space.
       w.BeginDynamic(true, LitLenWith(257, {{0, 1}, {1, 1}, {256, 1}}), {1});
     }, 10, false},
    {"litlen_incomplete", [](DeflateWriter& w) {
       // Three 2-bit codes fill only 3/4 of the code space, leaving one bit pattern without a
       // symbol.
       w.BeginDynamic(true, LitLenWith(257, {{0, 2}, {1, 2}, {256, 2}}), {1});
     }, 10, false},
    {"length_symbol_286", [](DeflateWriter& w) { w.BeginFixed(true); w.Literal('a'); w.LitLenSymbol(286); w.DistSymbol(0); }, 10, false},
    {"distance_symbol_30", [](DeflateWriter& w) {
       w.BeginFixed(true);
       // Symbol 30 with zero extra bits is distance 32769 in Deflate64. The 40000 literals give it
       // enough history, so only Deflate refuses it, and the match of 3 brings the output to
       // 40003.
       w.Literals(Bytes(40000, 'a'));
       w.LitLenSymbol(257);
       w.DistSymbol(30);
       w.Bits(0, 14);
       w.EndBlock();
     }, 40003, true},
    {"distance_before_the_start", [](DeflateWriter& w) { w.BeginFixed(true); w.Literal('a'); w.LitLenSymbol(257); w.DistSymbol(1); w.EndBlock(); }, 4, false},
    {"more_output_than_declared", [](DeflateWriter& w) { w.BeginFixed(true); w.Literals(Bytes(100, 'q')); w.EndBlock(); }, 99, false},
    {"match_past_the_declared_size", [](DeflateWriter& w) { w.BeginFixed(true); w.Literal('q'); w.Match(10, 1); w.EndBlock(); }, 5, false},
    {"less_output_than_declared", [](DeflateWriter& w) { w.BeginFixed(true); w.Literals(Bytes(100, 'q')); w.EndBlock(); }, 101, false, true},
    {"no_final_block", [](DeflateWriter& w) { w.BeginFixed(false); w.Literals(Bytes(100, 'q')); w.EndBlock(); }, 100, false, true},
};

class DeflateDamage : public ::testing::TestWithParam<DamageRow> {};

TEST_P(DeflateDamage, IsCorruptInEveryFeeding) {
  const DamageRow& row = GetParam();
  // The writer is in Deflate mode for both decoders: they get identical bits, and deflate64Ok says
  // whether the second one may accept them.
  DeflateWriter w(false);
  row.build(w);
  const Bytes stream = w.Finish();
  for (const Feeding feeding : {Feeding{0, 1}, Feeding{1, 0}, Feeding{5, 2}}) {
    EXPECT_EQ(Inflate(stream, row.unpackSize, feeding).result, CodecResult::kCorrupt) << feeding.maxPiece;
    EXPECT_EQ(Inflate<Deflate64Decoder>(stream, row.unpackSize, feeding).result,
              row.deflate64Ok ? CodecResult::kOk : CodecResult::kCorrupt)
        << feeding.maxPiece;
  }
}

// The fault is found where it lies, not because the input ran out: the stream in
// one piece, with more input to come, is already corrupt.
TEST_P(DeflateDamage, IsCorruptBeforeTheInputEnds) {
  const DamageRow& row = GetParam();
  // In these rows the blocks themselves decode without a fault, so with more input still possible
  // the decoder has no reason yet to call the stream corrupt.
  if (row.needsEnd) GTEST_SKIP() << "shows only at the end";
  DeflateWriter w(false);
  row.build(w);
  const Bytes stream = w.Finish();
  Bytes output;
  VectorSink sink(&output);
  DeflateDecoder decoder;
  ASSERT_EQ(decoder.Init(nullptr, 0, row.unpackSize), CodecResult::kOk);
  size_t used = 0;
  // The false here is the point of the test: the decoder cannot blame a missing end of input, so
  // kCorrupt must come from the fault itself.
  EXPECT_EQ(decoder.Decode(stream.data(), stream.size(), &used, false, sink), CodecResult::kCorrupt);
}

INSTANTIATE_TEST_SUITE_P(Table, DeflateDamage, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageRow>& p) { return std::string(p.param.name); });

TEST(DeflateDecoder, TruncatedStreamsAreCorrupt) {
  const Bytes data = MakeData(DataKind::kMixed, 30000, 5);
  const Bytes deflate = ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
  const Bytes deflate64 = EncodeGreedy(MakeData(DataKind::kRepetitive, 200000, 5), true, 60000, 2);
  // The step grows with the position: each length up to 16 is tried, then steps of about a
  // sixteenth, such as 11 bytes at 160. That keeps the number of decodes low, and cut 0 covers the
  // empty stream.
  for (size_t cut = 0; cut < deflate.size(); cut += 1 + cut / 16) {
    const Bytes part(deflate.begin(), deflate.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(Inflate(part, data.size()).result, CodecResult::kCorrupt) << cut;
    // Even with no declared size a cut stream must fail, because its final block was not
    // completed.
    EXPECT_EQ(Inflate(part, kUnknown, {7, 1}).result, CodecResult::kCorrupt) << cut;
  }
  for (size_t cut = 0; cut < deflate64.size(); cut += 1 + cut / 16) {
    const Bytes part(deflate64.begin(), deflate64.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(Inflate<Deflate64Decoder>(part, 200000, {1, 0}).result, CodecResult::kCorrupt) << cut;
  }
}

// A flipped bit either shows as damage or yields a stream of the declared size
// (the archive's CRC-32 then decides); never anything else.
TEST(DeflateDecoder, BitFlipsEndInAStatus) {
  const Bytes data = MakeData(DataKind::kMixed, 3000, 8);
  const Bytes stream = ZlibDeflate(data, 9, Z_DEFAULT_STRATEGY);
  size_t corrupt = 0;
  for (size_t bit = 0; bit < stream.size() * 8; ++bit) {
    Bytes bad = stream;
    // Flips one bit, counted from the lowest of each byte: bit 10 is mask 4 in byte 1.
    bad[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    // The bit number is also passed in the feeding, so the flips do not all share the same one.
    const DecodeOutcome out = Inflate(bad, data.size(), {64, static_cast<uint32_t>(bit)});
    ASSERT_TRUE(out.result == CodecResult::kCorrupt || out.result == CodecResult::kOk) << bit;
    if (out.result == CodecResult::kOk) {
      ASSERT_EQ(out.output.size(), data.size()) << bit;
    }
    corrupt += out.result == CodecResult::kCorrupt;
  }
  // Guards against a run in which no flip was noticed at all, which the checks in the loop would
  // let through.
  EXPECT_GT(corrupt, 0u);
}

}  // namespace
