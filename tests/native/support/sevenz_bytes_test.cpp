// The writer's low-level fields: 7z numbers, bit vectors, digests and the start header.
#include <gtest/gtest.h>

#include "tests/support/sevenz_bytes.h"

using namespace sevenz;

namespace {

// Reads n bytes at at as a little-endian integer. n may be at most 8, and the bytes must exist in
// b.
uint64_t Le(const Bytes& b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t k = 0; k < n; ++k) v |= static_cast<uint64_t>(b[at + k]) << (8 * k);
  return v;
}

// The leading ones of the first byte count the bytes that follow, and its remaining bits are the
// top of the value; the rest is little-endian. With k extra bytes up to 7, 7 + 7k bits fit, so the
// cases sit on both sides of those limits: 0x3FFF still fits in two bytes, 0x4000 needs three.
TEST(SevenzBytes, NumbersUseTheShortestFormWithTheirLeadingOnes) {
  const struct {
    uint64_t value;
    Bytes encoded;
  } cases[] = {
      {0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0x80, 0x80}},
      {0x3FFF, {0xBF, 0xFF}},
      {0x4000, {0xC0, 0x00, 0x40}},
      {0x1FFFFF, {0xDF, 0xFF, 0xFF}},
      {0x200000, {0xE0, 0x00, 0x00, 0x20}},
      {(1ull << 49) - 1, {0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {1ull << 49, {0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02}},
      {(1ull << 56) - 1, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {1ull << 56, {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
      {~0ull, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeNumber(c.value), c.encoded) << std::hex << c.value;
  }
}

TEST(SevenzBytes, BitVectorsAndDigestsPackItemZeroInTheTopBit) {
  // Nine bits take two bytes: 10000001 is 0x81, and the ninth bit opens a new byte as 0x80.
  EXPECT_EQ(ByteWriter().Bits({true, false, false, false, false, false, false, true, true}).bytes(),
            (Bytes{0x81, 0x80}));
  // When all items are defined, a single 1 replaces the vector. Otherwise a 0 comes first, then
  // the bits: 011 becomes 0x60.
  EXPECT_EQ(ByteWriter().Defined({true, true}).bytes(), (Bytes{0x01}));
  EXPECT_EQ(ByteWriter().Defined({false, true, true}).bytes(), (Bytes{0x00, 0x60}));
  // Only items that have a digest store one, so the CRC of item 1 directly follows the bits.
  EXPECT_EQ(ByteWriter().Digests({std::nullopt, 0x11223344u}).bytes(),
            (Bytes{0x00, 0x40, 0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(ByteWriter().Name(u"a\u00e9").bytes(), (Bytes{'a', 0, 0xE9, 0, 0, 0}));
  // The claimed size is independent of the payload: 300 is 0x12C, encoded 0x81 0x2C, though just
  // one byte follows.
  EXPECT_EQ(ByteWriter().PropertyClaiming(kName, 300, {7}).bytes(), (Bytes{kName, 0x81, 0x2C, 7}));
}

TEST(SevenzBytes, StartHeaderPointsAtTheNextHeaderWithBothCrcs) {
  const Bytes packed = {1, 2, 3, 4, 5};
  const Bytes header = {kHeader, kEnd};
  const Bytes archive = WrapHeader(packed, header);
  ASSERT_EQ(archive.size(), 32 + packed.size() + header.size());
  EXPECT_EQ(Bytes(archive.begin(), archive.begin() + 8), (Bytes{'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4}));
  // This CRC covers bytes 12 to 31, which include the next header's CRC, so that one has to be in
  // place first.
  EXPECT_EQ(Le(archive, 8, 4), Crc32(archive.data() + 12, 20));
  EXPECT_EQ(Le(archive, 12, 8), packed.size());
  EXPECT_EQ(Le(archive, 20, 8), header.size());
  EXPECT_EQ(Le(archive, 28, 4), Crc32(header));
  EXPECT_EQ(Bytes(archive.begin() + 37, archive.end()), header);

  Envelope faults;
  faults.start_header_crc = CrcMode::Wrong;
  faults.next_header_crc = CrcMode::Wrong;
  const Bytes bad = WrapHeader(packed, header, faults);
  // A wrong CRC is the right one with its lowest bit flipped. The start header's is computed over
  // the already wrong next-header CRC, so each fault stays a fault of its own.
  EXPECT_EQ(Le(bad, 28, 4), Crc32(header) ^ 1);
  EXPECT_EQ(Le(bad, 8, 4), Crc32(bad.data() + 12, 20) ^ 1);

  Envelope zeroed;
  zeroed.zero_start_header = true;
  const Bytes z = WrapHeader(packed, header, zeroed);
  // Everything after the signature and version is zero, the start header's CRC included.
  EXPECT_EQ(Bytes(z.begin() + 8, z.begin() + 32), Bytes(24, 0));

  // Offsets count from the signature: a stub in front and bytes behind change nothing else.
  Envelope framed;
  framed.prefix = Bytes(1000, 0x4D);
  framed.trailing = {0xEE, 0xEE};
  Bytes expected = framed.prefix;
  expected.insert(expected.end(), archive.begin(), archive.end());
  expected.insert(expected.end(), framed.trailing.begin(), framed.trailing.end());
  EXPECT_EQ(WrapHeader(packed, header, framed), expected);
}

}  // namespace
