// The writer's AES method: properties, key derivation, encrypted folders and headers,
// checked with OpenSSL, liblzma and bsdtar.
#include <gtest/gtest.h>

#include "oracles.h"
#include "tests/support/sevenz_writer.h"

using namespace sevenz;

namespace {

// Returns n bytes counting up from first, wrapping past 0xFF. A count of 0 gives an empty vector,
// which is how the tests ask for no salt or no IV.
Bytes Range(size_t n, uint8_t first) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i);
  return b;
}

// Copies the half-open range from at to at + n. Nothing checks the bounds, so the range must lie
// inside b.
Bytes Slice(const Bytes& b, uint64_t at, uint64_t n) {
  return Bytes(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at + n));
}

// Byte 0 holds the cycles power in its low six bits, a salt flag in bit 7 and an IV flag in bit 6.
// Each flag counts as one byte of its size and byte 1 holds the rest, the salt's in the high
// nibble and the IV's in the low one. A salt of 2 and an IV of 1 thus give 0x10: 2 - 1 and 1 - 1.
TEST(SevenzAes, PropertiesStoreSizesLessOneWithTheOneInByteZero) {
  const struct {
    uint32_t cycles;
    size_t salt, iv;
    Bytes head;  // bytes 0 and 1 (only 0 when neither salt nor iv)
  } cases[] = {
      {19, 0, 0, {19}},
      {19, 0, 16, {0x40 | 19, 0x0F}},
      {19, 16, 16, {0xC0 | 19, 0xFF}},
      {0, 0, 8, {0x40, 0x07}},
      {24, 1, 0, {0x80 | 24, 0x00}},
      {63, 2, 1, {0xC0 | 63, 0x10}},
  };
  for (const auto& c : cases) {
    AesOptions o;
    o.cycles_power = c.cycles;
    o.salt = Range(c.salt, 0x10);
    o.iv = Range(c.iv, 0x80);
    Bytes expected = c.head;
    expected.insert(expected.end(), o.salt.begin(), o.salt.end());
    expected.insert(expected.end(), o.iv.begin(), o.iv.end());
    EXPECT_EQ(AesProperties(o), expected) << c.cycles << " " << c.salt << " " << c.iv;
  }
}

// A cycles power of 2 means 2^2 = 4 rounds, all fed to a single SHA-256 rather than hashed one by
// one.
TEST(SevenzAes, KeyIsOneDigestOverAllRounds) {
  AesOptions o;
  o.cycles_power = 2;
  o.salt = {'N', 'a'};
  o.password = u"p\u00e9";
  Bytes fed;
  for (uint8_t round = 0; round < 4; ++round) {
    // One round is 14 bytes: the 2 salt bytes, the password as UTF-16LE (4 bytes), then the round
    // number as an 8-byte little-endian counter.
    fed.insert(fed.end(), {'N', 'a', 'p', 0, 0xE9, 0, round, 0, 0, 0, 0, 0, 0, 0});
  }
  EXPECT_EQ(DeriveAesKey(o), Sha256(fed));
  o.salt.clear();
  o.password.clear();
  o.cycles_power = 0;
  // With no salt and no password, the one round of power 0 feeds only its counter, which is 0.
  EXPECT_EQ(DeriveAesKey(o), Sha256(Bytes(8, 0)));
}

// The AES folder's packed stream decrypts to the very LZMA stream that the same spec
// without AES stores, followed by zero padding; bsdtar reads the header.
TEST(SevenzAes, EncryptedFolderHoldsTheInnerStreamPadded) {
  ArchiveSpec plain;
  plain.folders = {Folder({Lzma()})};
  plain.items = {File("a", SampleBytes(5000, 1)), File("b", "tail")};
  ArchiveSpec encrypted = plain;
  // Salt sizes follow as 0, 2 and 8, so absent, partial and larger fields all pass through the key
  // and IV setup.
  for (size_t iv : {0u, 5u, 16u}) {
    SCOPED_TRACE(iv);
    AesOptions aes;
    aes.iv = Range(iv, 0x30);
    aes.salt = Range(iv / 2, 0x50);
    encrypted.folders = {EncryptedFolder(Lzma(), aes)};
    const ArchiveLayout p = LayOutArchive(plain);
    const ArchiveLayout e = LayOutArchive(encrypted);
    const Bytes inner = Slice(p.archive, p.pack_offsets[0], p.pack_sizes[0]);
    // Rounds up to whole 16-byte AES blocks: 33 bytes would take 48. The assertion stops the test
    // here because the resize below takes its length from this size.
    ASSERT_EQ(e.pack_sizes[0], (inner.size() + 15) / 16 * 16);
    Bytes padded = inner;
    padded.resize(e.pack_sizes[0], 0);
    // The decrypted bytes are compared with the padding still on, so padding other than zeros
    // fails too.
    EXPECT_EQ(DecryptAes(Slice(e.archive, e.pack_offsets[0], e.pack_sizes[0]), aes), padded);

    TempDir dir;
    // Listing needs only the header, which is not encrypted here, so bsdtar gets by without the
    // password.
    const BsdtarResult r = RunBsdtar(e.archive, "-tvf", dir);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find(" 5000 "), std::string::npos) << r.output;
  }
}

// The encrypted header decrypts and decodes to the plain header; stored plain in its
// place, the archive extracts.
TEST(SevenzAes, EncryptedHeaderDecodesToThePlainHeader) {
  ArchiveSpec spec;
  spec.folders = {Folder({Copy()}), Folder({Lzma2()})};
  spec.items = {Dir("d"), File("d/a", SampleBytes(3000, 2)), File("d/b", SampleBytes(100, 3), 1)};
  AesOptions aes;
  aes.iv = Range(8, 1);
  aes.salt = Range(4, 9);
  aes.password = u"secret";
  // The coder nearest the stored bytes comes first: reading undoes AES, then LZMA2, the order the
  // checks below follow.
  spec.header.encoding = {Aes(aes), Lzma2()};
  const ArchiveLayout layout = LayOutArchive(spec);
  ASSERT_EQ(layout.next_header[0], kEncodedHeader);

  // The header's own packed stream lies after the folders' streams, hence the last offset and
  // size.
  const uint64_t header_stream = layout.pack_offsets.back();
  const Bytes decrypted = DecryptAes(Slice(layout.archive, header_stream, layout.pack_sizes.back()), aes);
  // AES padding may follow the LZMA2 data. LZMA2 marks its own end, so the decoder needs no
  // length.
  EXPECT_EQ(DecodeLzma2(decrypted, {Lzma2DictionaryByte(LzmaOptions{}.dict_size)}), layout.plain_header);

  // The folders' streams start right after the 32-byte start header. Cutting just before the
  // header's stream keeps their positions, so the offsets in the plain header still hold.
  const uint64_t packed_start = layout.signature_offset + 32;
  const Bytes packed = Slice(layout.archive, packed_start, header_stream - packed_start);
  TempDir dir;
  const BsdtarResult r = RunBsdtar(WrapHeader(packed, layout.plain_header), "-xf", dir);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ExpectExtractedAsSpec(spec, dir.path() / "out");
}

}  // namespace
