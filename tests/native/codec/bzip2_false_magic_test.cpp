// A block whose body holds the 48-bit block magic: the framer's first guess at
// the block's end is wrong, and the block must still decode whole. No encoder
// writes that on purpose, so a small test-side writer builds the stream, and
// libbz2 confirms it is valid bzip2 and gives the expected output.
#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "bzip2_reference.h"
#include "codec/bzip2_crc.h"

namespace {

constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;

class BitWriter {
 public:
  void Put(uint64_t value, unsigned bits) {
    for (unsigned i = bits; i-- > 0;) Bit(static_cast<unsigned>(value >> i) & 1u);
  }
  void Bit(unsigned b) {
    if (used_ % 8 == 0) bytes.push_back(0);
    if (b) bytes.back() |= static_cast<uint8_t>(0x80u >> (used_ % 8));
    ++used_;
  }
  Bytes bytes;

 private:
  size_t used_ = 0;
};

// One stream of one block of `data` (no byte repeated 4 times in a row, so the
// first stage leaves it as it is), with a second Huffman table that no selector
// names and whose code lengths are coded so that their bits spell the block magic.
Bytes StreamWithMagicInBody(const Bytes& data) {
  const size_t n = data.size();
  // The transform, by sorting the rotations.
  std::vector<uint32_t> rows(n);
  std::iota(rows.begin(), rows.end(), 0u);
  std::sort(rows.begin(), rows.end(), [&](uint32_t a, uint32_t b) {
    for (size_t k = 0; k < n; ++k) {
      const uint8_t x = data[(a + k) % n], y = data[(b + k) % n];
      if (x != y) return x < y;
    }
    return false;
  });
  bool used[256] = {};
  for (uint8_t b : data) used[b] = true;
  std::vector<uint8_t> list;
  for (unsigned b = 0; b < 256; ++b)
    if (used[b]) list.push_back(static_cast<uint8_t>(b));
  const unsigned alphabet = static_cast<unsigned>(list.size()) + 2;
  // Move-to-front symbols, with zero runs as RUNA (0) / RUNB (1) digits.
  std::vector<unsigned> symbols;
  uint32_t origPtr = 0, run = 0;
  const auto flushRun = [&] {
    for (; run > 0; run = (run - 1) / 2) symbols.push_back((run - 1) & 1);
  };
  for (size_t i = 0; i < n; ++i) {
    if (rows[i] == 0) origPtr = static_cast<uint32_t>(i);
    const uint8_t c = data[(rows[i] + n - 1) % n];
    const size_t j = static_cast<size_t>(std::find(list.begin(), list.end(), c) - list.begin());
    if (j == 0) {
      ++run;
      continue;
    }
    flushRun();
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
    list.insert(list.begin(), c);
    symbols.push_back(static_cast<unsigned>(j) + 1);
  }
  flushRun();
  symbols.push_back(alphabet - 1);  // EOB

  BitWriter w;
  w.Put('B', 8), w.Put('Z', 8), w.Put('h', 8), w.Put('1', 8);
  w.Put(kBlockMagic, 48);
  const uint32_t crc = Bzip2CrcFinish(Bzip2CrcUpdate(kBzip2CrcInit, data.data(), n));
  w.Put(crc, 32);
  w.Put(0, 1);
  w.Put(origPtr, 24);
  unsigned ranges = 0;
  for (unsigned b = 0; b < 256; ++b)
    if (used[b]) ranges |= 0x8000u >> (b / 16);
  w.Put(ranges, 16);
  for (unsigned r = 0; r < 16; ++r) {
    if (!(ranges & (0x8000u >> r))) continue;
    for (unsigned b = 0; b < 16; ++b) w.Bit(used[r * 16 + b]);
  }
  w.Put(2, 3);
  const size_t selectors = (symbols.size() + 49) / 50;
  w.Put(selectors, 15);
  for (size_t s = 0; s < selectors; ++s) w.Bit(0);  // table 0 every time
  // Table 0: every code of the same length, so a symbol's code is its value.
  unsigned bits = 1;
  while ((1u << bits) < alphabet) ++bits;
  w.Put(bits, 5);
  for (unsigned i = 0; i < alphabet; ++i) w.Bit(0);
  // Table 1: the magic's bits read as length changes ("10" +1, "11" -1, "0" next
  // symbol), from length 12, then zeros for the symbols left.
  w.Put(12, 5);
  unsigned coded = 0;
  bool midChange = false;
  for (unsigned i = 48; i-- > 0;) {
    const unsigned b = static_cast<unsigned>(kBlockMagic >> i) & 1u;
    w.Bit(b);
    if (midChange) midChange = false;
    else if (b) midChange = true;
    else ++coded;
  }
  if (midChange) w.Bit(0);
  EXPECT_LT(coded, alphabet);
  for (; coded < alphabet; ++coded) w.Bit(0);
  for (unsigned s : symbols) w.Put(s, bits);
  w.Put(kEndMagic, 48);
  w.Put(Bzip2CombineCrc(0, crc), 32);
  return w.bytes;
}

TEST(Bzip2FalseMagic, BlockHoldingTheMagicDecodesWhole) {
  // 40 letters (a table 1 with room for the magic's symbols), no runs of 4.
  Bytes data;
  for (size_t i = 0; i < 3000; ++i) data.push_back(static_cast<uint8_t>('0' + (i * 7 + i / 40) % 40));
  const Bytes stream = StreamWithMagicInBody(data);
  // libbz2 reads the stream as bzip2 and finds the same bytes.
  Bytes reference(data.size() + 16);
  unsigned int size = static_cast<unsigned int>(reference.size());
  ASSERT_EQ(BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(reference.data()), &size,
                                       reinterpret_cast<char*>(const_cast<uint8_t*>(stream.data())),
                                       static_cast<unsigned int>(stream.size()), 0, 0),
            BZ_OK);
  reference.resize(size);
  ASSERT_TRUE(reference == data);
  // Several streams of it: the false end comes again after a stream boundary.
  Bytes twice = stream, expected = data;
  twice.insert(twice.end(), stream.begin(), stream.end());
  expected.insert(expected.end(), data.begin(), data.end());
  for (const Feeding feeding : {Feeding{0, 1}, Feeding{1, 1}, Feeding{200, 3}}) {
    const DecodeOutcome out = DecodeBzip2(twice, expected.size(), feeding);
    ASSERT_EQ(out.result, CodecResult::kOk) << feeding.maxPiece;
    ASSERT_TRUE(out.output == expected) << feeding.maxPiece;
    // With jobs outstanding, the ones after the false end are dropped and the
    // block's bytes must still be at hand.
    DeferredRunner runner;
    Bzip2Decoder decoder;
    decoder.SetBlockRunner(&runner);
    const DecodeOutcome deferred = DecodeBzip2(decoder, twice, expected.size(), feeding);
    ASSERT_EQ(deferred.result, CodecResult::kOk) << feeding.maxPiece;
    ASSERT_TRUE(deferred.output == expected) << feeding.maxPiece;
  }
}

}  // namespace
