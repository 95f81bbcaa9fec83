// The writer's archives as an independent reader (bsdtar, liblzma) sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "oracles.h"
#include "tests/support/sevenz_writer.h"

using namespace sevenz;

namespace {

// The part below a second is not zero, so a time cut to whole seconds differs from the stored one.
constexpr uint64_t kTime = FileTimeFromUnix(1600000000, 4567891);

// Steps are whole seconds, as 10000000 units of 100 ns make one. The atime is taken from the mtime
// just set and lies 500 ns after it, so the two fields never hold the same value.
ItemSpec Timed(ItemSpec item, int step) {
  item.mtime = kTime + static_cast<uint64_t>(step) * 10000000u;
  item.atime = *item.mtime + 5;
  return item;
}

// The cases below change items by index, so the order here is part of their meaning: 1, 3, 5 and 6
// are the items made with File. A file in top/sub comes before its directory, so a reader has to
// create the parent early and still apply the directory's own times later. No folders are set;
// cases that need a particular one must add it.
ArchiveSpec Tree() {
  ArchiveSpec s;
  s.items = {Timed(Dir("top"), 0),
             Timed(File("top/a.txt", SampleBytes(70000, 1)), 1),
             Timed(EmptyFile("top/empty"), 2),
             Timed(File("top/sub/b.bin", SampleBytes(300, 2)), 3),
             Timed(Dir("top/sub"), 4),
             File("top/zero-length-stream", ""),
             Timed(File("top/one", "1"), 5)};
  s.items[3].ctime = kTime - 99;  // some items with a creation time, some without
  return s;
}

// This name hides the library's Lzma inside this namespace, so the coder has to be written
// sevenz::Lzma. Options not passed keep their defaults.
LzmaOptions Lzma(uint32_t lc, uint32_t lp, uint32_t pb, uint32_t dict, bool end_marker = false) {
  LzmaOptions o;
  o.lc = lc;
  o.lp = lp;
  o.pb = pb;
  o.dict_size = dict;
  o.end_marker = end_marker;
  return o;
}

// One named change to a fresh Tree(), used both for archives that must extract and for faults that
// must be refused.
struct Case {
  const char* name;
  std::function<void(ArchiveSpec&)> change;
};

// Every case must come out of bsdtar exactly as specified.
const Case kReadable[] = {
    {"solid LZMA2 tree", [](ArchiveSpec&) {}},
    {"three folders Copy, LZMA, LZMA2, LZMA header",
     [](ArchiveSpec& s) {
       // The four files go to folders 1 and 2, so the Copy folder has no output. It comes first
       // and not after another folder, which matters for the bsdtar limit noted further down.
       s.folders = {Folder({Copy()}), Folder({sevenz::Lzma()}), Folder({Lzma2()})};
       s.items[1].folder = 1;
       s.items[3].folder = 2;
       s.items[5].folder = 2;
       s.items[6].folder = 2;
       s.header.encoding = {sevenz::Lzma()};
     }},
    {"LZMA lc0 lp2 pb0 small dictionary, end marker",
     [](ArchiveSpec& s) { s.folders = {Folder({sevenz::Lzma(Lzma(0, 2, 0, 4096, true))})}; }},
    {"LZMA lc4 lp0 pb4",
     [](ArchiveSpec& s) { s.folders = {Folder({sevenz::Lzma(Lzma(4, 0, 4, 1 << 16))})}; }},
    {"LZMA2 lc1 lp3 pb1, Copy header",
     [](ArchiveSpec& s) {
       // lc and lp add up to 4, the most LZMA2 allows. Its dictionary byte can express 3 MiB
       // exactly, as sizes of 2 or 3 times a power of two are representable.
       s.folders = {Folder({Lzma2(Lzma(1, 3, 1, 3 << 20))})};
       s.header.encoding = {Copy()};
     }},
    {"LZMA2 over incompressible data, LZMA2 header",
     [](ArchiveSpec& s) {
       // LZMA2 stores data it cannot shrink in raw chunks of at most 64 KiB, so 200000 bytes need
       // at least four of them.
       Bytes noise(200000);
       uint32_t x = 7;
       // The fixed seed gives the same bytes on each run. The shift takes high bits of the
       // generator, since its low bits repeat after short periods.
       for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 23);
       s.items[1].data = noise;
       s.header.encoding = {Lzma2()};
     }},
    {"folder CRCs, one file without CRC, one folder per file",
     [](ArchiveSpec& s) {
       // bsdtar 3.6.2 loses its place after a folder with no output that follows
       // another folder, so the zero-length stream stays out of this case.
       s.items.erase(s.items.begin() + 5);
       s.folders.clear();
       int f = 0;
       for (ItemSpec& item : s.items) {
         if (item.kind != ItemKind::File) continue;
         // f counts only files, so it always equals the index of the folder pushed next.
         item.folder = f++;
         s.folders.push_back(Folder({sevenz::Lzma()}));
         s.folders.back().crc = CrcMode::Correct;
       }
       // Folder 0 holds just item 1, and a folder CRC could stand in for its only file's. Both are
       // therefore dropped, leaving that file with no checksum at all.
       s.folders[0].crc = CrcMode::Absent;
       s.items[1].crc = CrcMode::Absent;
     }},
    {"Dummy padding, unknown file property, start positions, archive properties, gap, trailing bytes",
     [](ArchiveSpec& s) {
       // A reader that doesn't know property 0x40 must use its stored size to skip it.
       s.header.extra_file_properties = {Dummy(3), RawProperty{0x40, {1, 2, 3, 4}}};
       s.header.archive_properties = std::vector<RawProperty>{};
       // The stored position of the packed streams has to count these 13 bytes.
       s.header.gap_before_packed = Bytes(13, 0xAB);
       s.envelope.trailing = Bytes(77, 0xCD);
       s.items[1].start_pos = 12345;
       for (ItemSpec& item : s.items) item.attributes = item.kind == ItemKind::Directory ? 0x10 : 0x20;
     }},
    {"anti items among the others",
     [](ArchiveSpec& s) {
       // Inserting here moves all later items up by one, so an index used after this line would
       // mean another item than in Tree().
       s.items.insert(s.items.begin() + 2, Anti("top/gone"));
       s.items.push_back(Anti("top/gone-dir", true));
     }},
};

// The expectation is taken from the changed spec, not from Tree(). A failed extraction ends the
// whole test, so the cases after it don't run.
TEST(SevenzWriter, BsdtarExtractsWhatTheSpecSays) {
  for (const Case& c : kReadable) {
    SCOPED_TRACE(c.name);
    ArchiveSpec spec = Tree();
    c.change(spec);
    TempDir dir;
    const BsdtarResult r = RunBsdtar(WriteArchive(spec), "-xf", dir);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    ExpectExtractedAsSpec(spec, dir.path() / "out");
  }
}

// Deliberate faults must be real: bsdtar refuses each of these.
TEST(SevenzWriter, BsdtarSeesTheDeliberateFaults) {
  const Case faults[] = {
      {"wrong file CRC", [](ArchiveSpec& s) { s.items[3].crc = CrcMode::Wrong; }},
      {"wrong folder CRC",
       [](ArchiveSpec& s) {
         // The last file gets a folder to itself, which confines the wrong CRC to the second
         // folder.
         s.folders = {Folder({Lzma2()}), Folder({Copy()})};
         s.items[6].folder = 1;
         s.folders[1].crc = CrcMode::Wrong;
       }},
      {"wrong next-header CRC", [](ArchiveSpec& s) { s.envelope.next_header_crc = CrcMode::Wrong; }},
      {"wrong encoded-header CRC",
       [](ArchiveSpec& s) {
         // The CRC set below belongs to the encoded header's stream, so the header must be encoded
         // for it to exist.
         s.header.encoding = {Lzma2()};
         s.header.encoded_crc = CrcMode::Wrong;
       }},
      {"packed stream edited",
       [](ArchiveSpec& s) {
         // Tree() leaves the folder list empty, so a folder must be added before folders[0] can be
         // edited.
         s.folders = {Folder({Lzma2()})};
         // Flipping one bit in the middle keeps the length, so the sizes in the header still agree
         // and only the content is damaged.
         s.folders[0].edit_packed = [](Bytes& packed) { packed[packed.size() / 2] ^= 0x40; };
       }},
      {"packed bytes missing", [](ArchiveSpec& s) {
         s.folders = {Folder({Lzma2()})};
         s.folders[0].omit_packed_bytes = true;
       }}};
  for (const Case& c : faults) {
    SCOPED_TRACE(c.name);
    ArchiveSpec spec = Tree();
    c.change(spec);
    TempDir dir;
    EXPECT_NE(RunBsdtar(WriteArchive(spec), "-xf", dir).exit_code, 0);
  }
}

// Each file claims 3 << 30 = 3221225472 bytes, more than a signed 32-bit size holds, and the two
// together exceed an unsigned one. The archive itself stays tiny because listing reads no file
// data.
TEST(SevenzWriter, DeclaredSizesNeedNoData) {
  ArchiveSpec spec;
  spec.folders = {Folder({Copy()})};
  spec.items = {File("big1", ""), File("big2", "")};
  for (ItemSpec& item : spec.items) item.size_override = 3ull << 30;
  TempDir dir;
  const BsdtarResult r = RunBsdtar(WriteArchive(spec), "-tvf", dir);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  size_t claimed = 0;
  // The spaces on both sides make the whole number match, not part of a longer one. Stepping one
  // past each hit keeps the search from finding it again.
  for (size_t at = 0; (at = r.output.find(" 3221225472 ", at)) != std::string::npos; ++at) ++claimed;
  EXPECT_EQ(claimed, 2u) << r.output;
}

TEST(SevenzWriter, LzmaEndMarkerIsWrittenOnlyWhenAsked) {
  const Bytes data = SampleBytes(20000, 3);
  for (bool marker : {false, true}) {
    SCOPED_TRACE(marker ? "with marker" : "without marker");
    const LzmaOptions options = Lzma(3, 0, 2, 1 << 16, marker);
    const Bytes packed = EncodeLzma(data, options);
    const Bytes props = LzmaProperties(options);
    // With the size known and a marker allowed, both variants decode, which shows the streams are
    // sound before the marker is tested.
    EXPECT_EQ(DecodeLzma(packed, props, data.size(), true), data);
    if (marker) {
      EXPECT_EQ(DecodeLzmaToEndMarker(packed, props), data);
    } else {
      // Without a marker the input runs out before the decoder has seen an end, and this is
      // reported as an error.
      EXPECT_THROW(DecodeLzmaToEndMarker(packed, props), std::runtime_error);
    }
  }
}

// A stored coder order other than the chain's: bind pairs and unpack sizes follow it.
TEST(SevenzWriter, StoredOrderRenumbersStreams) {
  ArchiveSpec spec;
  AesOptions aes;
  aes.iv = {9, 9};
  spec.folders = {EncryptedFolder(sevenz::Lzma(), aes)};
  // Puts the chain's second coder, LZMA, first in the record. LZMA becomes coder 0 and AES coder
  // 1.
  spec.folders[0].stored_order = {1, 0};
  spec.items = {File("x", SampleBytes(1000, 4))};
  const ArchiveLayout layout = LayOutArchive(spec);
  // Encoded with the same default options as the folder, so its length is the size that AES must
  // declare as its output.
  const Bytes lzma_stream = EncodeLzma(spec.items[0].data, LzmaOptions{});

  ByteWriter expected;
  expected.U8(kFolder).Number(1).U8(0).Number(2);
  // The first byte joins the length of the method id with 0x20 for stored properties: 0x23 is a
  // 3-byte id and 0x24 below a 4-byte one.
  expected.U8(0x23).Raw({0x03, 0x01, 0x01}).Number(5).Raw(LzmaProperties(LzmaOptions{}));
  // In the properties, 0x4A is the IV flag 0x40 with cycles power 10, and 0x01 is the IV's two
  // bytes less the one the flag counts.
  expected.U8(0x24).Raw({0x06, 0xF1, 0x07, 0x01}).Number(4).Raw({0x4A, 0x01, 9, 9});
  expected.Number(0).Number(1);  // LZMA's in stream (0) <- AES's out stream (1)
  // Sizes follow the stored order: LZMA's output first, then AES's, which is the LZMA stream
  // without its padding.
  expected.U8(kCodersUnPackSize).Number(1000).Number(lzma_stream.size());
  const Bytes& h = layout.plain_header;
  EXPECT_NE(std::search(h.begin(), h.end(), expected.bytes().begin(), expected.bytes().end()), h.end());

  // Any method id can be stored; its bytes pass unchanged.
  spec.folders = {Folder({RawMethod(kMethodBcj, {0xAA})})};
  const ArchiveLayout raw = LayOutArchive(spec);
  // The record holds one coder with a 4-byte id and a single property byte, 0xAA, stored as given.
  const Bytes record = ByteWriter().Number(1).U8(0x24).Raw({3, 3, 1, 3}).Number(1).U8(0xAA).Take();
  EXPECT_NE(std::search(raw.plain_header.begin(), raw.plain_header.end(), record.begin(), record.end()),
            raw.plain_header.end());
  EXPECT_TRUE(std::equal(spec.items[0].data.begin(), spec.items[0].data.end(),
                         raw.archive.begin() + static_cast<ptrdiff_t>(raw.pack_offsets[0])));
}

}  // namespace
