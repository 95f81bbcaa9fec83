// Graph folders, the filter coders and the BCJ2 encoder of the test-side writer, as
// bsdtar and the format see them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>

#include "oracles.h"
#include "tests/support/machine_code.h"
#include "tests/support/sevenz_layout.h"
#include "tests/support/sevenz_writer.h"

using namespace sevenz;

namespace {

// bsdtar extracts the one-file archive of `folder` holding `data` to the same bytes.
void ExpectBsdtarExtracts(const FolderSpec& folder, const Bytes& data) {
  ArchiveSpec spec;
  spec.folders = {folder};
  spec.items = {File("f.bin", data)};
  TempDir dir;
  const BsdtarResult r = RunBsdtar(WriteArchive(spec), "-xf", dir);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ExpectExtractedAsSpec(spec, dir.path() / "out");
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Branch candidates of every kind and at every edge: at the end, with fewer than 4
// bytes after them, back to back, after a converted operand, targets in and out of
// the data, between bytes that are not code.
Bytes BranchMix(size_t size, uint32_t seed) {
  Bytes out = SampleBytes(size, seed);
  uint32_t x = seed * 2654435761u;
  for (size_t i = 0; i + 6 < out.size(); i += 3 + (x >> 28)) {
    x = x * 1103515245u + 12345u;
    static const uint8_t kOps[] = {0xE8, 0xE9, 0x0F, 0xE8, 0xE8};
    const uint8_t op = kOps[(x >> 8) % 5];
    out[i] = op;
    if (op == 0x0F) out[i + 1] = static_cast<uint8_t>(0x80 | (x >> 12));
    const uint32_t rel = (x >> 16) & 1 ? static_cast<uint32_t>(x % (size + 1)) - static_cast<uint32_t>(i)
                                       : x;  // a target inside the data, or anywhere
    for (int k = 0; k < 4; ++k) out[i + 1 + (op == 0x0F) + k] = static_cast<uint8_t>(rel >> (8 * k));
  }
  return out;
}

struct DataCase {
  const char* name;
  Bytes data;
};

// Calls after 90 that all convert, then one more 90 E8 at the very end: a decoder
// reading the last byte's flag finds its context expecting 1, so the encoder must
// have coded that flag (as 0).
Bytes TrainedCallAtTheEnd() {
  Bytes out;
  for (int k = 0; k < 60; ++k) out.insert(out.end(), {0x90, 0xE8, 0x00, 0x00, 0x00, 0x00});
  out.insert(out.end(), {0x90, 0xE8});
  return out;
}

std::vector<DataCase> Bcj2Data() {
  return {{"empty", {}},
          {"trained call opcode at the end", TrainedCallAtTheEnd()},
          {"one byte", {0x90}},
          {"one call opcode", {0xE8}},
          {"call with 3 operand bytes", {0xE8, 1, 2, 3}},
          {"call, jump and Jcc back to back",
           {0xE8, 0, 0, 0, 0, 0xE9, 0xFB, 0xFF, 0xFF, 0xFF, 0x0F, 0x85, 2, 0, 0, 0, 0xE8, 0xE8}},
          {"opcodes in a converted operand", {0xE8, 0xE8, 0xE9, 0x0F, 0x80, 0xE8, 0xE8, 0x0F}},
          {"small mix", BranchMix(300, 1)},
          {"64 KiB mix", BranchMix(1 << 16, 2)}};
}

TEST(SevenzBcj2, StreamsHoldBigEndianTargets) {
  // 90 | E8 rel=0x10 | 90 | 0F 85 rel=-4 | E9 (last 3 bytes: too short) 01 02 03
  const Bytes data = {0x90, 0xE8, 0x10, 0, 0, 0, 0x90, 0x0F, 0x85, 0xFC, 0xFF, 0xFF, 0xFF, 0xE9, 1, 2, 3};
  const Bcj2Streams all = EncodeBcj2(data, Bcj2Convert::All);
  EXPECT_EQ(all.main, (Bytes{0x90, 0xE8, 0x90, 0x0F, 0x85, 0xE9, 1, 2, 3}));
  EXPECT_EQ(all.call, (Bytes{0, 0, 0, 0x16}));  // 0x10 + 6, the next instruction's position
  EXPECT_EQ(all.jump, (Bytes{0, 0, 0, 0x09}));  // -4 + 13
  const Bcj2Streams none = EncodeBcj2(data, Bcj2Convert::None);
  EXPECT_EQ(none.main, data);
  EXPECT_TRUE(none.call.empty() && none.jump.empty());
  // The range stream starts with the encoder's 0 byte and ends with its 5-byte flush;
  // three flags fit in the flush. With nothing coded it is the flush alone.
  for (const Bcj2Streams* s : {&all, &none}) {
    ASSERT_EQ(s->range.size(), 5u);
    EXPECT_EQ(s->range[0], 0);
  }
  EXPECT_NE(all.range, none.range);
  EXPECT_EQ(EncodeBcj2({}, Bcj2Convert::All).range, Bytes(5, 0));
  // A target outside the data stays unconverted unless asked: the call's (22), not
  // the Jcc's (9).
  EXPECT_TRUE(EncodeBcj2(data).call.empty());
  EXPECT_EQ(EncodeBcj2(data).jump, all.jump);
  const Bytes far = {0xE8, 0x00, 0x00, 0x00, 0x40};
  EXPECT_TRUE(EncodeBcj2(far).call.empty());
  EXPECT_EQ(EncodeBcj2(far, Bcj2Convert::All).call, (Bytes{0x40, 0, 0, 5}));
}

// The writer's layout of a BCJ2 folder is byte for byte the one 7z archivers store.
TEST(SevenzBcj2, FolderRecordIsTheRealArchivesOne) {
  const char* corpus = std::getenv("DECODER_CORPUS_DIR");
  if (!corpus) GTEST_SKIP() << "DECODER_CORPUS_DIR is not set";
  std::ifstream in(std::string(corpus) + "/archives/la_bcj2_lzma1_2.7z", std::ios::binary);
  if (!in) GTEST_SKIP() << "la_bcj2_lzma1_2.7z is not in the corpus";
  const Bytes real((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bcj2Layout layout;
  LzmaOptions side;  // the real archive's call and jump coders: lc0 lp2 pb2, 64 KiB
  side.lc = 0;
  side.lp = 2;
  side.dict_size = 1 << 16;
  LzmaOptions main;
  main.dict_size = 1 << 16;
  layout.main = Lzma(main);
  layout.call = Lzma(side);
  layout.jump = Lzma(side);
  const EncodedFolder f = EncodeFolder(Bcj2Folder(layout), BranchMix(5000, 3), std::nullopt);
  EXPECT_NE(std::search(real.begin(), real.end(), f.record.begin(), f.record.end()), real.end())
      << HexString(f.record);
  ASSERT_EQ(f.packed.size(), 4u);
  EXPECT_EQ(f.packed[1].size(), EncodeBcj2(BranchMix(5000, 3)).range.size());
}

TEST(SevenzBcj2, BsdtarExtractsEveryLayoutAndConversion) {
  if (!BsdtarAvailable()) GTEST_SKIP() << "bsdtar is not installed";
  // bsdtar 3.6.2 reads BCJ2 only in the layout 7z archivers write (Bcj2Folder without
  // a range coder); the other layouts are for our own reader's tests.
  Bcj2Layout lzma2_main;
  lzma2_main.main = Lzma2();
  Bcj2Layout copies;
  copies.main = Copy();
  copies.call = Copy();
  copies.jump = Copy();
  struct Layout {
    const char* name;
    FolderSpec folder;
  };
  const Layout layouts[] = {
      {"LZMA x3", Bcj2Folder()},
      {"LZMA2 main, LZMA call and jump", Bcj2Folder(lzma2_main)},
      {"Copy x3", Bcj2Folder(copies)},
  };
  for (const DataCase& d : Bcj2Data()) {
    for (const Layout& l : layouts) {
      for (Bcj2Convert convert : {Bcj2Convert::InsideData, Bcj2Convert::All, Bcj2Convert::None}) {
        SCOPED_TRACE(std::string(d.name) + ", " + l.name + ", convert " + std::to_string(static_cast<int>(convert)));
        FolderSpec folder = l.folder;
        for (GraphCoder& c : folder.graph) {
          if (c.coder.kind == CoderSpec::Kind::Bcj2) c.coder.bcj2 = convert;
        }
        ExpectBsdtarExtracts(folder, d.data);
      }
    }
  }
}

TEST(SevenzBcj2, BsdtarExtractsMegabytesOfRealCode) {
  if (!BsdtarAvailable()) GTEST_SKIP() << "bsdtar is not installed";
  const Bytes code = X86_64Code(6 << 20);
  LzmaOptions fast;
  fast.preset = 1;
  Bcj2Layout layout;
  layout.main = Lzma(fast);
  layout.call = Lzma(fast);
  layout.jump = Lzma(fast);
  const Bcj2Streams s = EncodeBcj2(code);
  // Real code is dense with calls into itself: most of them leave the main stream.
  EXPECT_GT(s.call.size(), code.size() / 100);
  EXPECT_LT(s.main.size(), code.size() - s.call.size() / 4 * 3);
  ExpectBsdtarExtracts(Bcj2Folder(layout), code);
}

// The faults a BCJ2 decoder must catch are really there: bsdtar refuses them too.
TEST(SevenzBcj2, EditedStreamsAreFaultsBsdtarSees) {
  if (!BsdtarAvailable()) GTEST_SKIP() << "bsdtar is not installed";
  const Bytes data = BranchMix(4000, 4);
  const std::function<void(std::vector<Bytes>&)> edits[] = {
      [](std::vector<Bytes>& in) { in[1].resize(in[1].size() - 4); },  // call stream runs out
      [](std::vector<Bytes>& in) { in[2].clear(); },                   // jump stream empty
      [](std::vector<Bytes>& in) { in[3].resize(2); },                 // range stream short
  };
  for (const auto& edit : edits) {
    FolderSpec folder = Bcj2Folder();
    folder.graph[3].coder.edit_encoded = edit;
    ArchiveSpec spec;
    spec.folders = {folder};
    spec.items = {File("f.bin", data)};
    TempDir dir;
    EXPECT_NE(RunBsdtar(WriteArchive(spec), "-xf", dir).exit_code, 0);
  }
}

TEST(SevenzFilters, BsdtarExtractsEveryFilterBehindLzma2) {
  if (!BsdtarAvailable()) GTEST_SKIP() << "bsdtar is not installed";
  const Bytes code = X86_64Code(1 << 20);
  const Bytes mixed = Concat({BranchMix(70001, 5), code, Bytes{0xE8, 1}});
  LzmaOptions fast;
  fast.preset = 1;
  // bsdtar 3.6.2 has no ARM64: its conversion is checked by hand below.
  for (BranchFilter f : {BranchFilter::X86, BranchFilter::PowerPc, BranchFilter::Ia64, BranchFilter::Arm,
                         BranchFilter::ArmThumb, BranchFilter::Sparc}) {
    SCOPED_TRACE(BranchFilterName(f));
    // The filter really changes the code (so a reader that skipped it would fail).
    EXPECT_NE(EncodeBranch(f, code), code);
    ExpectBsdtarExtracts(Folder({Lzma2(fast), Branch(f)}), mixed);
  }
  for (uint32_t distance : {1u, 4u, 256u}) {
    SCOPED_TRACE("Delta " + std::to_string(distance));
    ExpectBsdtarExtracts(Folder({Lzma2(fast), Delta(distance)}), mixed);
  }
}

TEST(SevenzFilters, DeltaAndStartOffsetsConvertAsTheFormatSays) {
  const Bytes data = {10, 20, 35, 5, 5, 0};
  EXPECT_EQ(EncodeDelta(data, 1), (Bytes{10, 10, 15, static_cast<uint8_t>(5 - 35), 0, static_cast<uint8_t>(-5)}));
  EXPECT_EQ(EncodeDelta(data, 4), (Bytes{10, 20, 35, 5, static_cast<uint8_t>(5 - 10), static_cast<uint8_t>(-20)}));
  // An ARM BL's 24-bit field counts words from its address + 8; encoded, it holds the
  // absolute word address, so the start offset moves it.
  const Bytes bl = {0x00, 0x00, 0x00, 0xEB};
  const Bytes at0 = EncodeBranch(BranchFilter::Arm, bl, 0);
  const Bytes at64 = EncodeBranch(BranchFilter::Arm, bl, 64);
  EXPECT_EQ(at0, (Bytes{0x02, 0x00, 0x00, 0xEB}));
  EXPECT_EQ(at64, (Bytes{0x12, 0x00, 0x00, 0xEB}));
  // ARM64 BL (top 6 bits 100101) likewise, without the + 8: its 26-bit field becomes
  // the absolute word address. An ADRP's 4 KiB page delta becomes an absolute page.
  const Bytes arm64 = {0x00, 0x00, 0x00, 0x94, 0x00, 0x00, 0x00, 0x90};
  EXPECT_EQ(EncodeBranch(BranchFilter::Arm64, arm64, 0x1000), (Bytes{0x00, 0x04, 0x00, 0x94, 0x00, 0x00, 0x00, 0xB0}));
  // The properties: ARM64 with and without a start offset, Delta's distance less one.
  ArchiveSpec spec;
  spec.folders = {Folder({Lzma2(), Branch(BranchFilter::Arm64, 0x1000), Delta(7), Branch(BranchFilter::Arm64)})};
  spec.items = {File("x", "abc")};
  const Bytes h = LayOutArchive(spec).plain_header;
  const Bytes coders = ByteWriter().U8(0x21).U8(0x0A).Number(4).Raw({0x00, 0x10, 0, 0})
                           .U8(0x21).U8(0x03).Number(1).U8(6)
                           .U8(0x01).U8(0x0A).Take();
  EXPECT_NE(std::search(h.begin(), h.end(), coders.begin(), coders.end()), h.end()) << HexString(h);
}

TEST(SevenzGraph, MalformedGraphsAreRefused) {
  struct Case {
    const char* name;
    std::vector<GraphCoder> graph;
  };
  const Case cases[] = {
      {"two outputs", {{Copy(), {FromPacked(0)}}, {Copy(), {FromPacked(1)}}}},
      {"a cycle beside the output",
       {{Copy(), {FromPacked(0)}}, {Copy(), {FromCoder(2)}}, {Copy(), {FromCoder(1)}}}},
      {"one output feeding two in streams", {{Copy(), {FromPacked(0)}}, {Bcj2(), {FromCoder(0), FromCoder(0), FromPacked(1), FromPacked(2)}}}},
      {"a gap in the packed streams", {{Copy(), {FromPacked(1)}}}},
      {"a packed stream read twice", {{Bcj2(), {FromPacked(0), FromPacked(0), FromPacked(1), FromPacked(2)}}}},
      {"fewer inputs than in streams", {{Bcj2(), {FromPacked(0)}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderSpec folder;
    folder.graph = c.graph;
    EXPECT_THROW(EncodeFolder(folder, Bytes{1, 2, 3}, std::nullopt), std::invalid_argument);
  }
}

// Graph folders store what they say: stream numbers by stored position, the bind
// pairs in the order asked, one packed stream per PackInfo entry, the unpack sizes
// of the stored coders.
TEST(SevenzGraph, RecordFollowsStoredAndBindPairOrder) {
  FolderSpec folder = GraphFolder(Bcj2(), {Copy(), Copy(), Copy(), Copy()});
  folder.bind_pair_order = {3, 1, 0, 2};
  const Bytes data = {0xE8, 0, 0, 0, 0, 0x41};
  const EncodedFolder f = EncodeFolder(folder, data, std::nullopt);
  ByteWriter expected;
  expected.Number(5);
  for (int k = 0; k < 4; ++k) expected.U8(0x01).U8(0x00);
  expected.U8(0x14).Raw({3, 3, 1, 0x1B}).Number(4).Number(1);
  expected.Number(7).Number(3).Number(5).Number(1).Number(4).Number(0).Number(6).Number(2);
  expected.Number(0).Number(1).Number(2).Number(3);
  EXPECT_EQ(f.record, expected.bytes());
  const Bcj2Streams s = EncodeBcj2(data);
  EXPECT_EQ(f.packed, (std::vector<Bytes>{s.main, s.call, s.jump, s.range}));
  EXPECT_EQ(f.unpack_sizes, (std::vector<uint64_t>{2, 4, 0, 5, 6}));

  ArchiveSpec spec;
  spec.folders = {folder, Folder({Copy()})};
  spec.items = {File("a", data), File("b", "xyz", 1)};
  const ArchiveLayout layout = LayOutArchive(spec);
  ASSERT_EQ(layout.pack_sizes, (std::vector<uint64_t>{2, 4, 0, 5, 3}));
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_TRUE(std::equal(f.packed[k].begin(), f.packed[k].end(),
                           layout.archive.begin() + static_cast<ptrdiff_t>(layout.pack_offsets[k])));
  }
  const Bytes pack_info = ByteWriter().U8(kPackInfo).Number(0).Number(5).U8(kSize).Number(2).Number(4)
                              .Number(0).Number(5).Number(3).U8(kEnd).Take();
  const Bytes& h = layout.plain_header;
  EXPECT_NE(std::search(h.begin(), h.end(), pack_info.begin(), pack_info.end()), h.end());

  // A hand-made record replaces the graph's, which still makes the packed streams.
  spec.folders[0].raw_folder_record = Bytes{0x01, 0x01, 0x00};
  spec.folders[0].raw_unpack_sizes = {6};
  const ArchiveLayout raw = LayOutArchive(spec);
  EXPECT_EQ(raw.pack_sizes, layout.pack_sizes);
  const Bytes unpack_info = ByteWriter().U8(kUnPackInfo).U8(kFolder).Number(2).U8(0).Raw({0x01, 0x01, 0x00})
                                .Number(1).U8(0x01).U8(0x00).U8(kCodersUnPackSize).Number(6).Number(3).Take();
  const Bytes& rh = raw.plain_header;
  EXPECT_NE(std::search(rh.begin(), rh.end(), unpack_info.begin(), unpack_info.end()), rh.end()) << HexString(rh);
}

}  // namespace
