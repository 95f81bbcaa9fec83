// Deflate's Huffman decoding tables: the entry format the decoder's loops read,
// the symbol alphabets of Deflate and Deflate64, and the table builder.
#pragma once
#include <cstddef>
#include <cstdint>

namespace deflate {

// One table entry, 32 bits:
//   bits 0-7   bits to consume: the codeword's bits plus the extra bits after it
//              (in a link: the main table's index bits)
//   bits 8-11  the codeword's bits (in a link: the subtable's index bits)
//   bits 12-15 kind: kLiteral, kEndOfBlock, kLink, kInvalid, or none for a length
//              or a distance
//   bits 16-31 the literal byte, the length or distance base, or the subtable's
//              start in the same array
// The value of an entry with extra bits is its base plus
//   (bits & ((1 << consumed) - 1)) >> codewordBits,
// so one lookup, one mask and one shift give a whole length or distance.
constexpr uint32_t kLiteral = 1u << 15;
constexpr uint32_t kEndOfBlock = 1u << 14;
constexpr uint32_t kLink = 1u << 13;
constexpr uint32_t kInvalid = 1u << 12;

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kLitLenSymbols = 288;
constexpr unsigned kDistSymbols = 32;
constexpr unsigned kCodeLenSymbols = 19;
constexpr unsigned kEndOfBlockSymbol = 256;

// Main-table index bits. Codes longer than this go through a link to a subtable
// indexed by the next kMaxCodeBits - tableBits bits.
constexpr unsigned kLitLenTableBits = 11;
constexpr unsigned kDistTableBits = 8;
constexpr unsigned kCodeLenTableBits = 7;  // the code-length code's longest code

// A main table plus at most one subtable per symbol whose code is longer than
// the main table's bits.
constexpr size_t TableCapacity(unsigned tableBits, unsigned symbols) {
  return (size_t{1} << tableBits) +
         (tableBits < kMaxCodeBits ? size_t{symbols} << (kMaxCodeBits - tableBits) : 0);
}
constexpr size_t kLitLenCapacity = TableCapacity(kLitLenTableBits, kLitLenSymbols);
constexpr size_t kDistCapacity = TableCapacity(kDistTableBits, kDistSymbols);
constexpr size_t kCodeLenCapacity = TableCapacity(kCodeLenTableBits, kCodeLenSymbols);

constexpr uint32_t ConsumedBits(uint32_t entry) { return entry & 0xFF; }
constexpr uint32_t CodewordBits(uint32_t entry) { return (entry >> 8) & 0xF; }
constexpr uint32_t EntryValue(uint32_t entry) { return entry >> 16; }

// What each symbol means, before the builder adds its codeword's length: value
// << 16 | kind | extra bits. Deflate64 differs in length symbol 285 (base 3 with
// 16 extra bits instead of 258) and in distance symbols 30 and 31 (32769 and
// 49153 with 14 extra bits each; invalid in Deflate).
struct Alphabets {
  uint32_t litLen[kLitLenSymbols];
  uint32_t dist[kDistSymbols];
  uint32_t codeLen[kCodeLenSymbols];
};
void MakeAlphabets(bool deflate64, Alphabets* out);

// Builds the canonical code of `lengths[0, count)` (0 = unused symbol, at most
// kMaxCodeBits) into `table`, which holds `capacity` entries. Symbols at and
// after `count` are unused. An over-subscribed set is refused; so is an
// incomplete one, except (when `allowIncomplete`) no code at all or a single
// code of one bit, whose unused slots decode as kInvalid.
bool BuildTable(const uint8_t* lengths, unsigned count, const uint32_t* alphabet,
                unsigned tableBits, bool allowIncomplete, uint32_t* table, size_t capacity);

}  // namespace deflate
