// zlib as the reference encoder and decoder, and the test-side Deflate and
// Deflate64 writer.
#include "deflate_test_encoder.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Writes raw Deflate and Deflate64 streams and reads raw Deflate back. Two functions run zlib,
// each in a single call; DeflateWriter packs block headers, Huffman codes and extra bits into
// bytes itself. Beside the bits it replays literals, matches and stored bytes into expected_,
// which is also the history that later matches copy from. A Begin call has to precede a compressed
// block's symbols, since it fills the code tables, and EndBlock closes the block. EncodeGreedy
// drives the writer over a whole input and compares the replay with its source.
struct SymbolRange {
  uint32_t base;
  unsigned extra;
};

// Length symbols 257..285 (Deflate's 285 is 258 without extra bits) and
// distance symbols 0..31, as the format description lists them.
const SymbolRange kLengths[29] = {
    {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},   {8, 0},   {9, 0},   {10, 0},
    {11, 1},  {13, 1},  {15, 1},  {17, 1},  {19, 2},  {23, 2},  {27, 2},  {31, 2},
    {35, 3},  {43, 3},  {51, 3},  {59, 3},  {67, 4},  {83, 4},  {99, 4},  {115, 4},
    {131, 5}, {163, 5}, {195, 5}, {227, 5}, {258, 0}};
const SymbolRange kDeflate64Length285 = {3, 16};
const SymbolRange kDistances[32] = {
    {1, 0},      {2, 0},      {3, 0},      {4, 0},      {5, 1},      {7, 1},     {9, 2},
    {13, 2},     {17, 3},     {25, 3},     {33, 4},     {49, 4},     {65, 5},    {97, 5},
    {129, 6},    {193, 6},    {257, 7},    {385, 7},    {513, 8},    {769, 8},   {1025, 9},
    {1537, 9},   {2049, 10},  {3073, 10},  {4097, 11},  {6145, 11},  {8193, 12}, {12289, 12},
    {16385, 13}, {24577, 13}, {32769, 14}, {49153, 14}};

}  // namespace

Bytes ZlibDeflate(const Bytes& data, int level, int strategy) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  // The bound depends on the level and strategy, so it is asked for after deflateInit2; one
  // Z_FINISH call then has room to complete the stream.
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes ZlibInflate(const Bytes& stream, size_t expectedSize) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("inflateInit2");
  // The spare byte gives zlib a real buffer even for size 0 and lets a stream that is one byte too
  // long show up as a longer result; beyond that the call throws.
  Bytes out(expectedSize + 1);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (r != Z_STREAM_END) throw std::runtime_error("zlib refuses the stream");
  out.resize(z.total_out);
  return out;
}

void DeflateWriter::Bits(uint32_t value, unsigned count) {
  // New bits go above those still waiting, so value must have no bits set from count upwards. At
  // most 7 bits wait between calls, so even 32 more fit the buffer.
  bitBuffer_ |= uint64_t{value} << bitCount_;
  bitCount_ += count;
  while (bitCount_ >= 8) {
    out_.push_back(static_cast<uint8_t>(bitBuffer_));
    bitBuffer_ >>= 8;
    bitCount_ -= 8;
  }
}

void DeflateWriter::Code(Codeword c) {
  if (c.length == 0) throw std::runtime_error("symbol without a code");
  uint32_t reversed = 0;
  // Huffman codes go out top bit first while Bits sends the lowest first, so the code is mirrored:
  // 110 becomes 011.
  for (unsigned i = 0; i < c.length; ++i) reversed |= ((c.bits >> i) & 1u) << (c.length - 1 - i);
  Bits(reversed, c.length);
}

// Numbers the codes by length, then by symbol, doubling the counter for each longer length: {2, 1,
// 3, 3} gives 10, 0, 110, 111. A symbol of length 0 keeps the empty codeword that Code refuses.
void DeflateWriter::Canonical(const std::vector<uint8_t>& lengths, std::vector<Codeword>* codes) {
  codes->assign(lengths.size(), Codeword{0, 0});
  uint32_t code = 0;
  for (unsigned len = 1; len <= 15; ++len) {
    for (size_t s = 0; s < lengths.size(); ++s)
      if (lengths[s] == len) (*codes)[s] = Codeword{code++, len};
    code <<= 1;
  }
}

void DeflateWriter::LitLenSymbol(unsigned symbol) { Code(litLen_.at(symbol)); }
void DeflateWriter::DistSymbol(unsigned symbol) { Code(dist_.at(symbol)); }

void DeflateWriter::BeginFixed(bool final) {
  Bits(final ? 1 : 0, 1);
  Bits(1, 2);
  // Symbols 286 and 287 stand for no length but must be counted: they take the last two 8-bit
  // codes, so that the 9-bit codes start at 0xC8 * 2 = 0x190.
  std::vector<uint8_t> lengths(288, 8);
  std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
  std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
  Canonical(lengths, &litLen_);
  Canonical(std::vector<uint8_t>(32, 5), &dist_);
}

void DeflateWriter::BeginDynamic(bool final, const std::vector<uint8_t>& litLenLengths,
                                 const std::vector<uint8_t>& distLengths) {
  Bits(final ? 1 : 0, 1);
  Bits(2, 2);
  Bits(static_cast<uint32_t>(litLenLengths.size() - 257), 5);
  Bits(static_cast<uint32_t>(distLengths.size() - 1), 5);
  Bits(19 - 4, 4);
  // Stored order 16, 17, 18, 0, 8, 7, 9, 6, ...: the repeat symbols get no code,
  // 0..15 four bits each, so each length is sent as its own 4-bit value.
  for (unsigned i = 0; i < 19; ++i) Bits(i < 3 ? 0 : 4, 3);
  for (uint8_t len : litLenLengths) Code(Codeword{len, 4});
  for (uint8_t len : distLengths) Code(Codeword{len, 4});
  Canonical(litLenLengths, &litLen_);
  Canonical(distLengths, &dist_);
}

void DeflateWriter::Literal(uint8_t byte) {
  LitLenSymbol(byte);
  expected_.push_back(byte);
}

void DeflateWriter::Literals(const Bytes& bytes) {
  for (uint8_t b : bytes) Literal(b);
}

void DeflateWriter::Match(uint32_t length, uint32_t distance, unsigned lengthSymbol) {
  if (distance == 0 || distance > expected_.size() || distance > (deflate64_ ? 65536u : 32768u))
    throw std::runtime_error("distance out of reach");
  auto range = [&](unsigned symbol) { return symbol == 285 && deflate64_ ? kDeflate64Length285 : kLengths[symbol - 257]; };
  if (lengthSymbol == 0) {
    // Deflate's 258 and Deflate64's 258 and longer take symbol 285.
    lengthSymbol = 285;
    // 258 also fits symbol 284 (227 + 31), so it is moved to 285 after the loop. A length that
    // fits no symbol, such as 2, stays at 285 and fails the range check below.
    for (unsigned s = 257; s < 285; ++s)
      if (length >= kLengths[s - 257].base && length - kLengths[s - 257].base < (1u << kLengths[s - 257].extra))
        lengthSymbol = s;
    if (length >= 258) lengthSymbol = 285;
  }
  const SymbolRange len = range(lengthSymbol);
  if (length < len.base || length - len.base >= (1u << len.extra))
    throw std::runtime_error("length does not fit its symbol");
  // Ends on the last symbol whose base does not exceed the distance: 32768 gives symbol 29, base
  // 24577, with 8191 in 13 extra bits.
  unsigned distSymbol = 0;
  while (distSymbol + 1 < 32 && kDistances[distSymbol + 1].base <= distance) ++distSymbol;
  LitLenSymbol(lengthSymbol);
  if (len.extra) Bits(length - len.base, len.extra);
  DistSymbol(distSymbol);
  if (kDistances[distSymbol].extra) Bits(distance - kDistances[distSymbol].base, kDistances[distSymbol].extra);
  // The start is fixed before the output grows, and the copy goes byte by byte, so a match may
  // overlap itself: distance 1 repeats the last byte.
  const size_t from = expected_.size() - distance;
  for (uint32_t i = 0; i < length; ++i) expected_.push_back(expected_[from + i]);
}

void DeflateWriter::EndBlock() { LitLenSymbol(256); }

void DeflateWriter::Stored(const Bytes& bytes, bool final) {
  if (bytes.size() > 65535) throw std::runtime_error("stored block too long");
  Bits(final ? 1 : 0, 1);
  Bits(0, 2);
  // The length field starts on a byte boundary. With its complement it fills four whole bytes (3
  // gives 03 00 FC FF), so no bits are waiting when the payload goes straight into out_.
  if (bitCount_ > 0) Bits(0, 8 - bitCount_);
  const uint32_t len = static_cast<uint32_t>(bytes.size());
  Bits(len, 16);
  Bits(~len & 0xFFFF, 16);
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  expected_.insert(expected_.end(), bytes.begin(), bytes.end());
}

Bytes DeflateWriter::Finish() {
  if (bitCount_ > 0) Bits(0, 8 - bitCount_);
  return out_;
}

Bytes EncodeGreedy(const Bytes& data, bool deflate64, size_t blockSize, unsigned storedEvery) {
  const size_t maxDistance = deflate64 ? 65536 : 32768;
  const size_t maxLength = deflate64 ? 65538 : 258;
  DeflateWriter w(deflate64);
  // The latest position for each hash, or -1. Different bytes can share a hash, so candidates are
  // compared byte by byte.
  std::vector<int64_t> head(1u << 16, -1);
  auto hash = [&](size_t i) { return ((data[i] << 8) ^ (data[i + 1] << 4) ^ data[i + 2] ^ (data[i] >> 3)) & 0xFFFF; };
  size_t i = 0;
  unsigned block = 0;
  // Runs once even for empty data, which still needs a final block. blockSize must be at least 1
  // for i to advance.
  do {
    const size_t blockEnd = std::min(data.size(), i + blockSize);
    const bool final = blockEnd == data.size();
    if (storedEvery != 0 && block % storedEvery == storedEvery - 1) {
      // Splits a long block, 100000 bytes into 65535 and 34465, with the final flag on the last
      // piece only; at == i admits an empty block once.
      for (size_t at = i; at < blockEnd || at == i; at += 65535) {
        const size_t n = std::min<size_t>(65535, blockEnd - at);
        w.Stored(Bytes(data.begin() + static_cast<std::ptrdiff_t>(at), data.begin() + static_cast<std::ptrdiff_t>(at + n)),
                 final && at + n == blockEnd);
        if (n == 0) break;
      }
      // Stored bytes are history too, so they are indexed for matches from later blocks.
      for (; i + 3 <= blockEnd; ++i) head[hash(i)] = static_cast<int64_t>(i);
      i = blockEnd;
    } else {
      w.BeginFixed(final);
      while (i < blockEnd) {
        size_t length = 0;
        const int64_t candidate = i + 3 <= blockEnd ? head[hash(i)] : -1;
        if (candidate >= 0 && i - static_cast<size_t>(candidate) <= maxDistance) {
          const size_t limit = std::min(maxLength, blockEnd - i);
          while (length < limit && data[static_cast<size_t>(candidate) + length] == data[i + length]) ++length;
        }
        if (length >= 3) {
          w.Match(static_cast<uint32_t>(length), static_cast<uint32_t>(i - static_cast<size_t>(candidate)));
          for (size_t k = 0; k < length; ++k, ++i)
            if (i + 3 <= data.size()) head[hash(i)] = static_cast<int64_t>(i);
        } else {
          if (i + 3 <= data.size()) head[hash(i)] = static_cast<int64_t>(i);
          w.Literal(data[i++]);
        }
      }
      w.EndBlock();
    }
    ++block;
  } while (i < data.size());
  if (w.Expected() != data) throw std::runtime_error("greedy encoder lost the data");
  return w.Finish();
}
