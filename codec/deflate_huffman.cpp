// The Deflate alphabets and the canonical-code table builder.
#include "codec/deflate_huffman.h"

namespace deflate {

namespace {

// Length symbols 257..284: four symbols per extra-bit count from 1 up, after
// eight without; the bases follow from the ranges they cover.
constexpr unsigned kLengthSymbols = 29;
constexpr unsigned kDeflateDistSymbols = 30;

// Reverses the low `bits` bits: Deflate sends codewords from their most
// significant bit, and the bit reader sees the first bit sent at bit 0.
uint32_t Reverse(uint32_t code, unsigned bits) {
  uint32_t r = 0;
  for (unsigned i = 0; i < bits; ++i) r |= ((code >> i) & 1u) << (bits - 1 - i);
  return r;
}

}  // namespace

void MakeAlphabets(bool deflate64, Alphabets* out) {
  for (uint32_t s = 0; s < 256; ++s) out->litLen[s] = (s << 16) | kLiteral;
  out->litLen[kEndOfBlockSymbol] = kEndOfBlock;
  uint32_t base = 3;
  for (unsigned i = 0; i + 1 < kLengthSymbols; ++i) {
    const uint32_t extra = i < 8 ? 0 : (i - 4) / 4;
    out->litLen[257 + i] = (base << 16) | extra;
    base += 1u << extra;
  }
  out->litLen[257 + kLengthSymbols - 1] = deflate64 ? (3u << 16) | 16 : 258u << 16;
  for (unsigned s = 257 + kLengthSymbols; s < kLitLenSymbols; ++s) out->litLen[s] = kInvalid;

  base = 1;
  for (unsigned i = 0; i < kDistSymbols; ++i) {
    const uint32_t extra = i < 4 ? 0 : (i - 2) / 2;
    out->dist[i] = i < kDeflateDistSymbols || deflate64 ? (base << 16) | extra : kInvalid;
    base += 1u << extra;
  }

  for (uint32_t s = 0; s < 16; ++s) out->codeLen[s] = s << 16;
  out->codeLen[16] = (16u << 16) | 2;  // repeat the previous length 3..6 times
  out->codeLen[17] = (17u << 16) | 3;  // 3..10 zeros
  out->codeLen[18] = (18u << 16) | 7;  // 11..138 zeros
}

bool BuildTable(const uint8_t* lengths, unsigned count, const uint32_t* alphabet,
                unsigned tableBits, bool allowIncomplete, uint32_t* table, size_t capacity) {
  unsigned perLength[kMaxCodeBits + 1] = {};
  for (unsigned s = 0; s < count; ++s) ++perLength[lengths[s]];
  perLength[0] = 0;
  // Codewords still free at each length; negative means over-subscribed.
  int32_t left = 1;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    left = 2 * left - static_cast<int32_t>(perLength[len]);
    if (left < 0) return false;
  }
  unsigned codes = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) codes += perLength[len];
  if (left > 0 && !(allowIncomplete && (codes == 0 || (codes == 1 && perLength[1] == 1)))) return false;

  // Symbols in canonical order: by code length, then by symbol.
  unsigned offset[kMaxCodeBits + 2] = {};
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) offset[len + 1] = offset[len] + perLength[len];
  uint16_t sorted[kLitLenSymbols];
  for (unsigned s = 0; s < count; ++s)
    if (lengths[s] != 0) sorted[offset[lengths[s]]++] = static_cast<uint16_t>(s);

  const size_t mainSize = size_t{1} << tableBits;
  const unsigned subBits = kMaxCodeBits > tableBits ? kMaxCodeBits - tableBits : 0;
  const uint32_t invalidMain = kInvalid | tableBits;
  for (size_t i = 0; i < mainSize; ++i) table[i] = invalidMain;
  size_t next = mainSize;  // where the next subtable starts

  uint32_t code = 0;
  unsigned prevLen = 0;
  for (unsigned k = 0; k < codes; ++k) {
    const unsigned s = sorted[k];
    const unsigned len = lengths[s];
    code <<= len - prevLen;
    prevLen = len;
    const uint32_t reversed = Reverse(code, len);
    ++code;
    if (len <= tableBits) {
      const uint32_t entry = alphabet[s] + (len << 8) + len;
      for (size_t i = reversed; i < mainSize; i += size_t{1} << len) table[i] = entry;
      continue;
    }
    // A long code: its first tableBits bits pick the link, the rest index the
    // subtable, which is made when the first code under that link arrives.
    const uint32_t prefix = reversed & static_cast<uint32_t>(mainSize - 1);
    if ((table[prefix] & kLink) == 0) {
      const size_t subSize = size_t{1} << subBits;
      if (next + subSize > capacity) return false;
      table[prefix] = (static_cast<uint32_t>(next) << 16) | kLink | (subBits << 8) | tableBits;
      for (size_t i = 0; i < subSize; ++i) table[next + i] = kInvalid | subBits;
      next += subSize;
    }
    uint32_t* const sub = table + EntryValue(table[prefix]);
    const unsigned rest = len - tableBits;
    const uint32_t entry = alphabet[s] + (rest << 8) + rest;
    for (size_t i = reversed >> tableBits; i < (size_t{1} << subBits); i += size_t{1} << rest) sub[i] = entry;
  }
  return true;
}

}  // namespace deflate
