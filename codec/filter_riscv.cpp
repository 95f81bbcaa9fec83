// The RISC-V branch converter. JAL with rd = ra or t0 had its 20-bit offset made an
// absolute address stored most significant bits first; a pair of AUIPC and the
// instruction that uses its register as the base (JALR, loads, ADDI ...) had its
// 32-bit offset made an absolute address stored big-endian after the pair's other
// bits. An AUIPC that could be mistaken for a converted pair was stored with its
// words swapped. Instructions are halfword aligned (the compressed extension).
#include "codec/filter_properties.h"
#include "codec/filter_scan.h"
#include "codec/filter_words.h"

namespace {

constexpr size_t kPair = 8;  // AUIPC and the instruction after it

CodecResult InitRiscV(InPlaceFilterState& state, const uint8_t* props, size_t propsSize) {
  return InitWithStartOffset(state, props, propsSize, 2);
}

size_t ConvertRiscV(InPlaceFilterState& state, uint8_t* data, size_t size) {
  const auto isJalOrAuipc = [](const uint8_t* p) { return p[0] == 0xEF || (p[0] & 0x7F) == 0x17; };
  return ScanInstructions<2, kPair, 4>(state, data, size, isJalOrAuipc, [](uint8_t* p, uint32_t pc) -> size_t {
    if (p[0] == 0xEF) {  // JAL, rd odd: ra or t0 when rd bits 1..4 are 0 or 0010
      if ((p[1] & 0x0D) != 0) return 2;
      uint32_t address = (uint32_t{p[1]} & 0xF0) << 13 | uint32_t{p[2]} << 9 | uint32_t{p[3]} << 1;
      address -= pc;
      // imm[20|10:1|11|19:12] in bits 31..12.
      p[1] = static_cast<uint8_t>((p[1] & 0x0F) | ((address >> 8) & 0xF0));
      p[2] = static_cast<uint8_t>(((address >> 16) & 0x0F) | ((address >> 7) & 0x10) | ((address << 4) & 0xE0));
      p[3] = static_cast<uint8_t>(((address >> 4) & 0x7F) | ((address >> 13) & 0x80));
      return 4;
    }
    uint32_t first = LoadLe32(p);
    if (first & 0xE80) {
      // rd is neither x0 nor x2, and converted pairs are stored as AUIPC x2: followed
      // by a 32-bit instruction based on rd, this is a swapped AUIPC x2; otherwise it
      // was left as it was, and the encoder went on 6 bytes further, as this must.
      const uint32_t second = LoadLe32(p + 4);
      if (((first << 8) ^ (second - 3)) & 0xF8003) return 6;
      const uint32_t other = (first & 0xFFFFF000) + (second >> 20);
      StoreLe32(p, 0x117 | (second << 12));
      StoreLe32(p + 4, other);
      return kPair;
    }
    // A converted pair is AUIPC x2 whose upper bits hold the second instruction's low
    // 20 bits (ending in 11), whose base register is neither x0 nor x2.
    const uint32_t base = first >> 27;
    if (static_cast<uint32_t>((first - 0x3117) << 18) >= (base & 0x1D)) return 4;
    const uint32_t offset = LoadBe32(p + 4) - pc;
    const uint32_t second = (first >> 12) | (offset << 20);
    // The second instruction adds its 12-bit immediate signed: round the upper part.
    first = 0x17 | (base << 7) | ((offset + 0x800) & 0xFFFFF000);
    StoreLe32(p, first);
    StoreLe32(p + 4, second);
    return kPair;
  });
}

}  // namespace

const InPlaceFilterMethod kFilterRiscV = {InitRiscV, ConvertRiscV};
