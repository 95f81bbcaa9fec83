// The PPMd decoder against bsdtar's 7z writer (real files, text and binary, up to
// several MiB, so that the model fills its memory and restarts), fed whole, in
// random pieces and byte by byte; the corpus archives; properties, damage, sinks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "codec/crc32.h"
#include "codec/ppmd_decoder.h"
#include "ppmd_fixtures.h"

namespace {

using ppmd_test::Bytes;
using ppmd_test::DecodePpmd;
using ppmd_test::PpmdFolder;

Bytes Text(size_t size) {
  static const char* const kWords[] = {"the ", "model ", "order ", "of ", "a ", "context\n",
                                       "symbol ", "escape, ", "PPMd ", "inherits "};
  std::mt19937 rng(7);
  Bytes out;
  while (out.size() < size) {
    const char* w = kWords[rng() % 10];
    out.insert(out.end(), w, w + std::char_traits<char>::length(w));
  }
  out.resize(size);
  return out;
}

Bytes Random(size_t size) {
  std::mt19937 rng(11);
  Bytes out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

Bytes Props(unsigned order, uint32_t memory) {
  return {static_cast<uint8_t>(order), static_cast<uint8_t>(memory),
          static_cast<uint8_t>(memory >> 8), static_cast<uint8_t>(memory >> 16),
          static_cast<uint8_t>(memory >> 24)};
}

struct Sample {
  const char* name;
  Bytes (*make)();
};

void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }

// 8 MiB of real files fill bsdtar's 16 MiB model several times over.
const Sample kSamples[] = {
    {"one_byte", [] { return Bytes{'x'}; }},
    {"small_text", [] { return Text(300); }},
    {"text_200k", [] { return Text(200 << 10); }},
    {"random_64k", [] { return Random(64 << 10); }},
    {"docs_1m", [] { return ppmd_test::RealFiles("/usr/share/doc", 1 << 20); }},
    {"programs_8m", [] { return ppmd_test::RealFiles("/usr/lib", 8 << 20); }},
};

class PpmdBsdtar : public testing::TestWithParam<Sample> {};

TEST_P(PpmdBsdtar, DecodesWholeInPiecesAndByteByByte) {
  const Bytes data = GetParam().make();
  const PpmdFolder f = ppmd_test::PackWithBsdtar(data);
  ASSERT_EQ(f.unpackSize, data.size());
  for (const Feeding feeding : {Feeding{0, 1}, Feeding{1, 1}, Feeding{3, 2}, Feeding{700, 3},
                                Feeding{70000, 4}}) {
    SCOPED_TRACE(feeding.maxPiece);
    const DecodeOutcome o = DecodePpmd(f.props, f.packed, f.unpackSize, feeding);
    EXPECT_EQ(o.result, CodecResult::kOk);
    EXPECT_TRUE(o.finished);
    EXPECT_EQ(o.unpackedSoFar, data.size());
    EXPECT_TRUE(o.output == data);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, PpmdBsdtar, testing::ValuesIn(kSamples),
                         [](const auto& row) { return std::string(row.param.name); });

// bsdtar writes order 6 and 16 MiB at every level. A model that never fills its
// memory decodes alike with any larger memory, so a small stream also checks
// the memory sizes 7z archivers write (1 MiB to 256 MiB).
TEST(PpmdBsdtarStreams, AnyMemoryTheModelDoesNotFillGivesTheSameOutput) {
  const Bytes data = Text(20 << 10);
  const PpmdFolder f = ppmd_test::PackWithBsdtar(data, 9);
  ASSERT_EQ(f.props, Props(6, 16u << 20));
  for (const uint32_t memory : {1u << 20, 16u << 20, 64u << 20, 192u << 20, 256u << 20}) {
    SCOPED_TRACE(memory);
    const DecodeOutcome o = DecodePpmd(Props(6, memory), f.packed, f.unpackSize, {97, 5});
    EXPECT_EQ(o.result, CodecResult::kOk);
    EXPECT_TRUE(o.output == data);
  }
  // Too little memory restarts the model where the encoder did not.
  EXPECT_NE(DecodePpmd(Props(6, 1u << 11), f.packed, f.unpackSize).output, data);
}

TEST(PpmdBsdtarStreams, BsdtarReadsWhatItWrites) {
  EXPECT_TRUE(ppmd_test::BsdtarExtracts(Text(5000), 6));
}

TEST(PpmdProperties, AcceptOrdersAndMemoryInRangeOnly) {
  struct Case {
    Bytes props;
    CodecResult expected;
  };
  const Case cases[] = {
      {Props(2, 1u << 11), CodecResult::kOk},
      {Props(32, 1u << 20), CodecResult::kOk},
      {Props(6, PpmdDecoder::kMaxMemorySize), CodecResult::kOk},
      {Props(1, 1u << 20), CodecResult::kUnsupported},
      {Props(33, 1u << 20), CodecResult::kUnsupported},
      {Props(0, 1u << 20), CodecResult::kUnsupported},
      {Props(64, 1u << 20), CodecResult::kUnsupported},
      {Props(6, (1u << 11) - 1), CodecResult::kUnsupported},
      {Props(6, 0), CodecResult::kUnsupported},
      {Props(6, PpmdDecoder::kMaxMemorySize + 1), CodecResult::kOutOfMemory},
      {Props(6, 0xFFFFFFFFu), CodecResult::kOutOfMemory},
      {Bytes{6, 0, 0, 0x10}, CodecResult::kUnsupported},
      {Bytes{6, 0, 0, 0x10, 0, 0}, CodecResult::kUnsupported},
      {Bytes{}, CodecResult::kUnsupported},
  };
  for (const Case& c : cases) {
    PpmdDecoder d;
    EXPECT_EQ(d.Init(c.props.data(), c.props.size(), 100), c.expected)
        << testing::PrintToString(c.props);
  }
}

// Orders bsdtar cannot write: any bytes decode to some symbols until damage or
// the end mark, and how the input is cut must not change what comes out.
TEST(PpmdOrders, ArbitraryStreamsDecodeAlikeHoweverCut) {
  for (const unsigned order : {2u, 6u, 16u, 32u}) {
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      SCOPED_TRACE(order * 100 + seed);
      std::mt19937 rng(seed);
      Bytes stream(4000);
      for (uint8_t& b : stream) b = static_cast<uint8_t>(rng() % (seed * 64));
      stream[0] = 0;
      const Bytes props = Props(order, 1u << 16);
      // Output before the damage is delivered by the calls that end well, so
      // the finer the cuts, the more of it; what does arrive must agree.
      const DecodeOutcome bytes = DecodePpmd(props, stream, PpmdDecoder::kUnknownUnpackSize, {1, 1});
      const DecodeOutcome pieces = DecodePpmd(props, stream, PpmdDecoder::kUnknownUnpackSize, {9, seed});
      EXPECT_EQ(DecodePpmd(props, stream, PpmdDecoder::kUnknownUnpackSize).result, CodecResult::kCorrupt);
      EXPECT_EQ(bytes.result, CodecResult::kCorrupt);
      EXPECT_EQ(pieces.result, CodecResult::kCorrupt);
      EXPECT_GT(bytes.output.size(), 20u);
      ASSERT_LE(pieces.output.size(), bytes.output.size());
      EXPECT_TRUE(std::equal(pieces.output.begin(), pieces.output.end(), bytes.output.begin()));
    }
  }
}

TEST(PpmdDamage, TruncationsAndBitFlipsAreCorrupt) {
  const Bytes data = Text(3000);
  const PpmdFolder f = ppmd_test::PackWithBsdtar(data);
  for (size_t cut = 0; cut < f.packed.size(); ++cut) {
    const Bytes part(f.packed.begin(), f.packed.begin() + static_cast<std::ptrdiff_t>(cut));
    const DecodeOutcome o = DecodePpmd(f.props, part, f.unpackSize, {cut % 5, 1});
    EXPECT_EQ(o.result, CodecResult::kCorrupt) << "cut at " << cut;
    EXPECT_FALSE(o.finished);
  }
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) {
    Bytes damaged = f.packed;
    const size_t at = rng() % damaged.size();
    damaged[at] = static_cast<uint8_t>(damaged[at] ^ (1u << (rng() % 8)));
    const DecodeOutcome o = DecodePpmd(f.props, damaged, f.unpackSize, {static_cast<size_t>(i % 3), 1});
    EXPECT_EQ(o.result, CodecResult::kCorrupt) << "flip at " << at;
  }
  // The range coder's first byte is always 0.
  Bytes first = f.packed;
  first[0] = 1;
  EXPECT_EQ(DecodePpmd(f.props, first, f.unpackSize).result, CodecResult::kCorrupt);
}

TEST(PpmdSizes, EndsAtTheUnpackSizeAndNotBefore) {
  const Bytes data = Text(10000);
  const PpmdFolder f = ppmd_test::PackWithBsdtar(data);
  // Nothing to produce: finished without reading.
  PpmdDecoder empty;
  ASSERT_EQ(empty.Init(f.props.data(), f.props.size(), 0), CodecResult::kOk);
  EXPECT_TRUE(empty.IsFinished());
  // A shorter size stops early: the range coder is not at its end there.
  EXPECT_EQ(DecodePpmd(f.props, f.packed, 5000).result, CodecResult::kCorrupt);
  // A longer or unknown one runs out of input (bsdtar writes no end mark). The
  // code is 0 at the end, so a few likely symbols more may still decode.
  for (const uint64_t size : {uint64_t{11000}, PpmdDecoder::kUnknownUnpackSize}) {
    EXPECT_EQ(DecodePpmd(f.props, f.packed, size).result, CodecResult::kCorrupt);
    const DecodeOutcome o = DecodePpmd(f.props, f.packed, size, {1, 1});
    EXPECT_EQ(o.result, CodecResult::kCorrupt);
    ASSERT_GE(o.output.size(), 9000u);
    EXPECT_TRUE(std::equal(o.output.begin(), o.output.end(), data.begin()));
  }
  // Bytes after the stream are not taken.
  Bytes padded = f.packed;
  padded.resize(padded.size() + 100, 0xAB);
  PpmdDecoder d;
  ASSERT_EQ(d.Init(f.props.data(), f.props.size(), data.size()), CodecResult::kOk);
  struct : IDecodedSink {
    int32_t Put(const uint8_t*, size_t) override { return 0; }
  } discard;
  size_t used = 0;
  EXPECT_EQ(d.Decode(padded.data(), padded.size(), &used, true, discard), CodecResult::kOk);
  EXPECT_TRUE(d.IsFinished());
  EXPECT_EQ(used, f.packed.size());
}

TEST(PpmdSink, RefusalStopsDecodingWithItsCode) {
  const Bytes data = Text(600 << 10);
  const PpmdFolder f = ppmd_test::PackWithBsdtar(data);
  struct Refusing : IDecodedSink {
    size_t calls = 0;
    int32_t Put(const uint8_t*, size_t size) override {
      if (size > (1u << 20)) std::abort();
      return ++calls == 2 ? 77 : 0;
    }
  } sink;
  PpmdDecoder d;
  ASSERT_EQ(d.Init(f.props.data(), f.props.size(), data.size()), CodecResult::kOk);
  size_t used = 0;
  EXPECT_EQ(d.Decode(f.packed.data(), f.packed.size(), &used, true, sink), CodecResult::kSinkFailed);
  EXPECT_EQ(d.SinkStatus(), 77);
  EXPECT_EQ(sink.calls, 2u);
  EXPECT_LT(d.UnpackedSoFar(), data.size());
  EXPECT_EQ(d.Decode(f.packed.data(), f.packed.size(), &used, true, sink), CodecResult::kSinkFailed);
}

// The corpus archives with PPMd folders (libarchive's and py7zr's), every file's
// CRC-32 checked; their models restart too (64 KiB for 4 KiB, 16 MiB for 9 MB).
TEST(PpmdCorpus, RealArchivesDecode) {
  const char* dir = std::getenv("DECODER_CORPUS_DIR");
  if (!dir) GTEST_SKIP() << "DECODER_CORPUS_DIR is not set";
  std::ifstream manifest(std::string(dir) + "/MANIFEST.tsv");
  ASSERT_TRUE(manifest);
  std::string line;
  int archives = 0;
  while (std::getline(manifest, line)) {
    std::vector<std::string> cols;
    std::stringstream ss(line);
    for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
    if (cols.size() < 11 || cols[10] != "030401" || cols[9] != "ok") continue;
    SCOPED_TRACE(cols[0]);
    std::ifstream file(std::string(dir) + "/archives/" + cols[0], std::ios::binary);
    const Bytes archive((std::istreambuf_iterator<char>(file)), {});
    for (const PpmdFolder& f : ppmd_test::PpmdFoldersOf(archive)) {
      const DecodeOutcome o = DecodePpmd(f.props, f.packed, f.unpackSize, {4096, 9});
      ASSERT_EQ(o.result, CodecResult::kOk);
      ASSERT_TRUE(o.finished);
      size_t at = 0;
      for (const auto& [size, crc] : f.files) {
        ASSERT_LE(at + size, o.output.size());
        EXPECT_EQ(Crc32(o.output.data() + at, static_cast<size_t>(size)), crc);
        at += static_cast<size_t>(size);
      }
      EXPECT_EQ(at, o.output.size());
    }
    ++archives;
  }
  EXPECT_EQ(archives, 4);
}

}  // namespace
