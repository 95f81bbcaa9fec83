// The x86 branch converter (BCJ): the 32-bit displacements of CALL (E8) and JMP
// (E9) were turned into absolute targets; this turns them back.
#include <cstring>

#include "codec/filter_properties.h"
#include "codec/filter_words.h"

namespace {

constexpr size_t kInstruction = 5;  // opcode, then a 32-bit little-endian displacement

// A displacement's top byte that a near call or jump within the image has.
bool IsNearTop(uint8_t b) { return b == 0x00 || b == 0xFF; }

// The mask, seen at an opcode: bit d (d = 1..3) says the byte d positions back was an
// opcode left unconverted, bit d + 4 that that opcode's fourth displacement byte was a
// near top. Indexed by bits 1..3: whether to convert, and which byte of the target
// the nearest such opcode's top byte overlaps (counted from the top: 1..3).
constexpr bool kConvertWith[8] = {true, true, true, false, true, false, false, false};
constexpr uint32_t kOverlappedByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};

// How many of the eight bytes at `p` come before the first E8 or E9: 8 when none is.
size_t BytesBeforeOpcode(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap64(w);  // byte k in bits 8k..8k+7, as on little-endian machines
#endif
  // Bytes that are E8 or E9 become zero; the lowest zero byte's top bit is the lowest
  // bit set (a borrow can mark bytes above a zero byte, never below).
  const uint64_t v = (w & 0xFEFEFEFEFEFEFEFEull) ^ 0xE8E8E8E8E8E8E8E8ull;
  const uint64_t zero = (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull;
  return zero == 0 ? 8 : LowestSetBit(zero) / 8;
}

CodecResult InitX86(InPlaceFilterState& state, const uint8_t* props, size_t propsSize) {
  const CodecResult r = InitWithoutProperties(state, props, propsSize);
  state.x86LastOpcode = state.position - kInstruction;
  return r;
}

size_t ConvertX86(InPlaceFilterState& state, uint8_t* data, size_t size) {
  if (size < kInstruction) return 0;
  const uint32_t start = state.position;
  uint32_t last = state.x86LastOpcode;
  uint32_t mask = state.x86Mask;
  if (start - last > kInstruction) last = start - kInstruction;
  // An opcode at i <= limit has its whole displacement in the buffer.
  const size_t limit = size - kInstruction;
  size_t i = 0;
  while (i <= limit) {
    // Goes to the next opcode eight bytes at a time while those are all at most the
    // limit, so that the length returned is the first position not looked at.
    if (i + 8 <= limit + 1) {
      const size_t skip = BytesBeforeOpcode(data + i);
      i += skip;
      if (skip == 8) continue;
    } else if ((data[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    const uint32_t at = start + static_cast<uint32_t>(i);
    const uint32_t gap = at - last;
    last = at;
    if (gap > kInstruction) {
      mask = 0;
    } else {
      for (uint32_t k = 0; k < gap; ++k) mask = (mask & 0x77) << 1;
    }
    // Converted: a near top, at most one unconverted opcode among the three bytes
    // before, and none of those with a near top of its own.
    const uint8_t top = data[i + 4];
    if (IsNearTop(top) && kConvertWith[(mask >> 1) & 7] && (mask >> 1) < 0x10) {
      // As the encoder did: while the byte of the result that the nearest unconverted
      // opcode's top byte overlaps comes out a near top, flip the bits below that byte
      // and convert again.
      uint32_t value = LoadLe32(data + i + 1);
      uint32_t target;
      for (;;) {
        target = value - (at + static_cast<uint32_t>(kInstruction));
        if (mask == 0) break;
        const uint32_t shift = 24 - 8 * kOverlappedByte[(mask >> 1) & 7];
        if (!IsNearTop(static_cast<uint8_t>(target >> shift))) break;
        value = target ^ ((1u << (shift + 8)) - 1);
      }
      data[i + 1] = static_cast<uint8_t>(target);
      data[i + 2] = static_cast<uint8_t>(target >> 8);
      data[i + 3] = static_cast<uint8_t>(target >> 16);
      data[i + 4] = (target >> 24) & 1 ? 0xFF : 0x00;
      i += kInstruction;
      mask = 0;
    } else {
      ++i;
      mask |= 1;
      if (IsNearTop(top)) mask |= 0x10;
    }
  }
  state.x86LastOpcode = last;
  state.x86Mask = mask;
  state.position = start + static_cast<uint32_t>(i);
  return i;
}

}  // namespace

const InPlaceFilterMethod kFilterX86 = {InitX86, ConvertX86};
