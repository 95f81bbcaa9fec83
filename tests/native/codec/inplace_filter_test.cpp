// The in-place filters against liblzma's raw filters over real machine code, random
// bytes and liblzma's own encode of that code; their properties; and RISC-V, which
// this liblzma lacks, against a real archive and hand-encoded instructions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "codec/crc32.h"
#include "filter_reference.h"
#include "lzma_fixtures.h"
#include "tests/support/machine_code.h"
#include "tests/support/sevenz_filters.h"

namespace {

struct BranchFilter {
  const char* name;
  const InPlaceFilterMethod* method;
  lzma_vli id;
  sevenz::BranchFilter encoder;
  size_t width;        // bytes of the longest instruction it converts
  uint32_t alignment;  // of the instructions it looks at
};

// Test names show the filter's name rather than its bytes.
void PrintTo(const BranchFilter& f, std::ostream* os) { *os << f.name; }

const BranchFilter kBranchFilters[] = {
    {"x86", &kFilterX86, LZMA_FILTER_X86, sevenz::BranchFilter::X86, 5, 1},
    {"powerpc", &kFilterPowerPc, LZMA_FILTER_POWERPC, sevenz::BranchFilter::PowerPc, 4, 4},
    {"ia64", &kFilterIa64, LZMA_FILTER_IA64, sevenz::BranchFilter::Ia64, 16, 16},
    {"arm", &kFilterArm, LZMA_FILTER_ARM, sevenz::BranchFilter::Arm, 4, 4},
    {"armthumb", &kFilterArmThumb, LZMA_FILTER_ARMTHUMB, sevenz::BranchFilter::ArmThumb, 4, 2},
    {"sparc", &kFilterSparc, LZMA_FILTER_SPARC, sevenz::BranchFilter::Sparc, 4, 4},
    {"arm64", &kFilterArm64, LZMA_FILTER_ARM64, sevenz::BranchFilter::Arm64, 4, 4},
};

Bytes RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (uint8_t& b : out) b = static_cast<uint8_t>(random());
  return out;
}

// Several MiB: every filter meets its instruction at many positions and alignments.
constexpr size_t kLarge = 3u << 20;

const Bytes& Code() {
  static const Bytes code = sevenz::X86_64Code(kLarge);
  return code;
}

Bytes Prefix(const Bytes& b, size_t size) { return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(size)); }

// Our output over `x` in one piece and in pieces of three sizes equals liblzma's.
void ExpectSameAsLiblzma(const InPlaceFilterMethod& method, lzma_vli id, void* options, const Bytes& x,
                         FilterRun run) {
  const Bytes expected = LiblzmaFilterDecode(id, options, x);
  for (const size_t maxPiece : {size_t{0}, size_t{7}, size_t{300}, size_t{70000}}) {
    run.maxPiece = maxPiece;
    run.seed = static_cast<uint32_t>(x.size() + maxPiece);
    ASSERT_TRUE(RunFilter(method, x, run) == expected) << "pieces up to " << maxPiece << " bytes";
  }
}

class BranchFilterTable : public ::testing::TestWithParam<BranchFilter> {};

TEST_P(BranchFilterTable, MatchesLiblzmaAtEveryStartSizeAndCut) {
  const BranchFilter& f = GetParam();
  // Sizes: nothing, one byte, a tail shorter than an instruction, an odd middle, many MiB.
  const size_t sizes[] = {0, 1, f.width - 1, 100003, kLarge};
  // Low, high, wrapping past 2^32 within the data, and the least aligned start.
  const uint32_t odd = 0x12345679u & ~(f.alignment - 1);
  for (const uint32_t start : {0u, 0x10u, 0x7FFFFFF0u, 0xFFFFFF00u, odd}) {
    for (const size_t size : sizes) {
      SCOPED_TRACE("start " + std::to_string(start) + ", size " + std::to_string(size));
      lzma_options_bcj options{start};
      FilterRun run;
      run.setPosition = true;
      run.position = start;
      const Bytes code = Prefix(Code(), size);
      {
        SCOPED_TRACE("machine code");
        ExpectSameAsLiblzma(*f.method, f.id, &options, code, run);
      }
      {
        SCOPED_TRACE("random bytes");
        ExpectSameAsLiblzma(*f.method, f.id, &options, RandomBytes(size, start + 1), run);
      }
      if (size >= 100003) {
        SCOPED_TRACE("liblzma's encode of machine code");
        const Bytes encoded = sevenz::EncodeBranch(f.encoder, code, start);
        ASSERT_TRUE(RunFilter(*f.method, encoded, run) == code);
        ExpectSameAsLiblzma(*f.method, f.id, &options, encoded, run);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Filters, BranchFilterTable, ::testing::ValuesIn(kBranchFilters),
                         [](const ::testing::TestParamInfo<BranchFilter>& p) { return std::string(p.param.name); });

TEST(DeltaFilter, MatchesLiblzmaAtEveryDistanceAndCut) {
  for (const uint32_t distance : {1u, 2u, 4u, 256u}) {
    for (const size_t size : {size_t{0}, size_t{1}, size_t{distance - 1}, size_t{100003}, kLarge}) {
      SCOPED_TRACE("distance " + std::to_string(distance) + ", size " + std::to_string(size));
      lzma_options_delta options{};
      options.type = LZMA_DELTA_TYPE_BYTE;
      options.dist = distance;
      const uint8_t property = static_cast<uint8_t>(distance - 1);
      FilterRun run;
      run.props = &property;
      run.propsSize = 1;
      ExpectSameAsLiblzma(kFilterDelta, LZMA_FILTER_DELTA, &options, Prefix(Code(), size), run);
      ExpectSameAsLiblzma(kFilterDelta, LZMA_FILTER_DELTA, &options, RandomBytes(size, distance), run);
    }
  }
}

// The start offset of ARM64 and RISC-V comes from the properties, as in an archive.
TEST(Arm64Filter, StartOffsetPropertyMatchesLiblzma) {
  const uint8_t props[] = {0x00, 0x10, 0x34, 0x12};
  lzma_options_bcj options{0x12341000};
  FilterRun run;
  run.props = props;
  run.propsSize = sizeof props;
  ExpectSameAsLiblzma(kFilterArm64, LZMA_FILTER_ARM64, &options, Prefix(Code(), 200000), run);
}

struct PropertyCase {
  const char* name;
  const InPlaceFilterMethod* method;
  Bytes props;
  bool accepted;
};

TEST(InPlaceFilters, AcceptOnlyThePropertyFormsTheMethodDefines) {
  const PropertyCase cases[] = {
      {"x86 none", &kFilterX86, {}, true},
      {"x86 one byte", &kFilterX86, {0}, false},
      {"powerpc four bytes", &kFilterPowerPc, {0, 0, 0, 0}, false},
      {"ia64 none", &kFilterIa64, {}, true},
      {"arm one byte", &kFilterArm, {1}, false},
      {"armthumb none", &kFilterArmThumb, {}, true},
      {"sparc two bytes", &kFilterSparc, {0, 0}, false},
      {"arm64 none", &kFilterArm64, {}, true},
      {"arm64 start offset", &kFilterArm64, {0, 0x10, 0, 0}, true},
      {"arm64 unaligned start offset", &kFilterArm64, {2, 0, 0, 0}, false},
      {"arm64 three bytes", &kFilterArm64, {0, 0, 0}, false},
      {"arm64 eight bytes", &kFilterArm64, {0, 0, 0, 0, 0, 0, 0, 0}, false},
      {"riscv none", &kFilterRiscV, {}, true},
      {"riscv halfword start offset", &kFilterRiscV, {2, 0, 0, 0}, true},
      {"riscv odd start offset", &kFilterRiscV, {1, 0, 0, 0}, false},
      {"riscv one byte", &kFilterRiscV, {0}, false},
      {"delta distance 1", &kFilterDelta, {0}, true},
      {"delta distance 256", &kFilterDelta, {0xFF}, true},
      {"delta none", &kFilterDelta, {}, false},
      {"delta two bytes", &kFilterDelta, {0, 0}, false},
  };
  for (const PropertyCase& c : cases) {
    InPlaceFilterState state;
    state.position = 77;  // init resets it
    const CodecResult r = c.method->init(state, c.props.data(), c.props.size());
    EXPECT_EQ(r, c.accepted ? CodecResult::kOk : CodecResult::kUnsupported) << c.name;
    if (c.accepted && c.props.size() != 4) {
      EXPECT_EQ(state.position, 0u) << c.name;
    }
  }
  InPlaceFilterState state;
  const uint8_t offset[] = {0x00, 0x20, 0x00, 0x80};
  ASSERT_EQ(kFilterRiscV.init(state, offset, sizeof offset), CodecResult::kOk);
  EXPECT_EQ(state.position, 0x80002000u);
}

// ---- RISC-V ----

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// la_lzma2_riscv.7z holds one RISC-V program in one folder, LZMA2 then RISC-V, its one
// packed stream between the start header and the next header. Decoded by our LZMA2
// decoder and RISC-V filter, in one piece and in pieces, it must give the listing's
// size and CRC-32.
TEST(RiscVFilter, RealArchiveDecodesToItsListedCrc) {
  const char* dir = std::getenv("DECODER_CORPUS_DIR");
  if (!dir) GTEST_SKIP() << "DECODER_CORPUS_DIR is not set";
  const std::string name = "la_lzma2_riscv.7z";
  const Bytes archive = ReadFile(std::string(dir) + "/archives/" + name);
  ASSERT_GT(archive.size(), 32u);
  uint64_t nextHeader = 0;
  for (int i = 7; i >= 0; --i) nextHeader = nextHeader << 8 | archive[12 + i];
  ASSERT_LE(32 + nextHeader, archive.size());

  std::ifstream listing(std::string(dir) + "/expected/" + name + ".tsv");
  std::string line;
  std::getline(listing, line);
  ASSERT_TRUE(std::getline(listing, line));
  std::vector<std::string> cols;
  std::stringstream ss(line);
  for (std::string c; std::getline(ss, c, '\t');) cols.push_back(c);
  ASSERT_GE(cols.size(), 6u);
  const uint64_t size = std::stoull(cols[2]);
  const uint32_t crc = static_cast<uint32_t>(std::stoul(cols[5], nullptr, 16));

  const Bytes packed(archive.begin() + 32, archive.begin() + static_cast<std::ptrdiff_t>(32 + nextHeader));
  const uint8_t dictionary = 40;  // accepts every distance; the window follows the size
  const DecodeOutcome filtered = DecodeLzma2(dictionary, packed, size);
  ASSERT_EQ(filtered.result, CodecResult::kOk);
  ASSERT_EQ(filtered.output.size(), size);
  for (const size_t maxPiece : {size_t{0}, size_t{1}, size_t{9}, size_t{1000}}) {
    FilterRun run;
    run.maxPiece = maxPiece;
    const Bytes program = RunFilter(kFilterRiscV, filtered.output, run);
    EXPECT_EQ(Crc32(program.data(), program.size()), crc) << "pieces up to " << maxPiece;
  }
}


// Hand-encoded instructions, each at a stream position `pc`, with the form the
// encoder stores (an absolute target; for a pair, the second instruction's low 20
// bits in an AUIPC x2, then the target big-endian) and the instructions it stands for.
struct RiscVCase {
  const char* name;
  uint32_t pc;
  Bytes stored;
  Bytes decoded;
};

TEST(RiscVFilter, HandEncodedInstructions) {
  const RiscVCase cases[] = {
      // jal ra, +0x800 = 001000EF; target 0x1800: bits 20..17 = 0, 16..9 = 0C, 8..1 = 00.
      {"jal ra forward", 0x1000, {0xEF, 0x00, 0x0C, 0x00}, {0xEF, 0x00, 0x10, 0x00}},
      // jal t0, -4 = FFDFF2EF; target 0x1FFC: bits 16..9 = 0F, 8..1 = FE; rd bits 4..1 = 0010.
      {"jal t0 backward", 0x2000, {0xEF, 0x02, 0x0F, 0xFE}, {0xEF, 0xF2, 0xDF, 0xFF}},
      // jal gp (rd = 3) is no call: left alone.
      {"jal gp", 0x2000, {0xEF, 0x01, 0x0C, 0x00}, {0xEF, 0x01, 0x0C, 0x00}},
      // auipc ra, 1 = 00001097; jalr ra, 16(ra) = 010080E7; target 0x3000 + 0x1010.
      {"auipc+jalr", 0x3000, {0x17, 0x71, 0x0E, 0x08, 0x00, 0x00, 0x40, 0x10},
       {0x97, 0x10, 0x00, 0x00, 0xE7, 0x80, 0x00, 0x01}},
      // auipc a0, 2 = 00002517; ld a1, -8(a0) = FF853583; target 0x100 + 0x2000 - 8: the
      // negative low part borrows from the upper one.
      {"auipc+ld negative", 0x100, {0x17, 0x31, 0x58, 0x53, 0x00, 0x00, 0x20, 0xF8},
       {0x17, 0x25, 0x00, 0x00, 0x83, 0x35, 0x85, 0xFF}},
      // auipc a0, 5 then addi a1, a2, 4 (base a2, not a0): no pair, left alone.
      {"auipc, other base", 0x40, {0x17, 0x55, 0x00, 0x00, 0x93, 0x05, 0x46, 0x00},
       {0x17, 0x55, 0x00, 0x00, 0x93, 0x05, 0x46, 0x00}},
      // auipc sp, 0x18003 = 18003117 looks like a converted pair with base x3, so it was
      // stored swapped: auipc x3 with the next word's upper bits, then its own upper
      // bits and the next word's low 12.
      {"auipc sp swapped", 0x500, {0x97, 0x51, 0x34, 0x12, 0x03, 0x80, 0x81, 0x67},
       {0x17, 0x31, 0x00, 0x18, 0x78, 0x56, 0x34, 0x12}},
      // auipc sp, 1 = 00001117 cannot be taken for a pair: left alone.
      {"auipc sp plain", 0x500, {0x17, 0x11, 0x00, 0x00, 0x13, 0x01, 0x01, 0x00},
       {0x17, 0x11, 0x00, 0x00, 0x13, 0x01, 0x01, 0x00}},
  };
  for (const RiscVCase& c : cases) {
    Bytes stored = c.stored, decoded = c.decoded;
    // Zeros after it: the whole pair is in the buffer, and zeros convert to nothing.
    stored.resize(12);
    decoded.resize(12);
    FilterRun run;
    run.setPosition = true;
    run.position = c.pc;
    EXPECT_TRUE(RunFilter(kFilterRiscV, stored, run) == decoded) << c.name;
    // Within the last 7 bytes of the stream (a pair then cut short) they pass through.
    stored.resize(std::min<size_t>(c.stored.size(), 7));
    EXPECT_TRUE(RunFilter(kFilterRiscV, stored, run) == stored) << c.name << " at the end";
  }
}

}  // namespace
