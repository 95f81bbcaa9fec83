// The bit reader of the Deflate decoder: a 64-bit buffer filled least
// significant bit first, with a fast refill that reads a whole word and a
// careful one that reads only the bytes that exist.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "codec/deflate_huffman.h"

namespace deflate {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the fast refill loads words little-endian");

// Bit i of `bits` (i < count) is the stream's bit at in * 8 - count + i. Outside
// the fast loop every bit at and above `count` is 0, so a look-up that reaches
// past the bits held sees zeros and the caller checks what the entry consumes.
struct BitReader {
  uint64_t bits;
  unsigned count;
  const uint8_t* in;

  // The fast refill leaves 56 to 63 bits. REQUIRES: count < 64 and 8 readable
  // bytes at `in`; it advances `in` by at most 7. Bits above `count` may then
  // hold the next bytes' true bits, which a later refill ORs in again unchanged.
  __attribute__((always_inline)) void Refill() {
    uint64_t word;
    std::memcpy(&word, in, sizeof(word));
    bits |= word << count;
    in += 7 - (count >> 3);
    count |= 56;
  }

  // Reads whole bytes while fewer than 49 bits are held: at most 56 after it,
  // more than any one step of the careful path consumes.
  void RefillCareful(const uint8_t* end) {
    while (count <= 48 && in < end) {
      bits |= uint64_t{*in++} << count;
      count += 8;
    }
  }

  // Clears the bits above `count` that a fast refill left, for the careful path.
  void Settle() { bits &= (uint64_t{1} << count) - 1; }

  __attribute__((always_inline)) void Drop(unsigned n) {
    bits >>= n;
    count -= n;
  }

  // A main-table entry, or for a link the subtable entry the next bits pick
  // (the main table's bits consumed).
  __attribute__((always_inline)) uint32_t Follow(const uint32_t* table, uint32_t entry, unsigned tableBits,
                                                 uint32_t subMask) {
    if ((entry & kLink) == 0) return entry;
    Drop(tableBits);
    return table[EntryValue(entry) + (bits & subMask)];
  }

  // The value of a length or distance entry: its base plus its extra bits.
  __attribute__((always_inline)) uint32_t Value(uint32_t entry) const {
    const uint64_t field = bits & ((uint64_t{1} << ConsumedBits(entry)) - 1);
    return EntryValue(entry) + static_cast<uint32_t>(field >> CodewordBits(entry));
  }
};

}  // namespace deflate
