// The 32-bit ARM branch converters: BL in the ARM instruction set, and the BL pair
// of Thumb. Their targets were made absolute; this makes them relative again.
#include "codec/filter_properties.h"
#include "codec/filter_scan.h"

namespace {

// BL: condition "always" (E) and opcode B, a 24-bit word offset from the instruction
// plus 8, stored little-endian.
size_t ConvertArm(InPlaceFilterState& state, uint8_t* data, size_t size) {
  const auto isBl = [](const uint8_t* p) { return p[3] == 0xEB; };
  return ScanInstructions<4, 4, 4>(state, data, size, isBl, [](uint8_t* p, uint32_t pc) -> size_t {
    const uint32_t target = (uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]) << 2;
    const uint32_t offset = (target - (pc + 8)) >> 2;
    p[0] = static_cast<uint8_t>(offset);
    p[1] = static_cast<uint8_t>(offset >> 8);
    p[2] = static_cast<uint8_t>(offset >> 16);
    return 4;
  });
}

// Thumb BL: two halfwords, 11110 + the high 11 bits of a halfword offset, then
// 11111 + its low 11 bits, from the instruction plus 4; halfword aligned.
size_t ConvertArmThumb(InPlaceFilterState& state, uint8_t* data, size_t size) {
  const auto isBl = [](const uint8_t* p) { return (p[1] & 0xF8) == 0xF0 && (p[3] & 0xF8) == 0xF8; };
  return ScanInstructions<2, 4, 4>(state, data, size, isBl, [](uint8_t* p, uint32_t pc) -> size_t {
    const uint32_t target =
        ((uint32_t{p[1]} & 7) << 19 | uint32_t{p[0]} << 11 | (uint32_t{p[3]} & 7) << 8 | p[2]) << 1;
    const uint32_t offset = (target - (pc + 4)) >> 1;
    p[1] = static_cast<uint8_t>(0xF0 | ((offset >> 19) & 7));
    p[0] = static_cast<uint8_t>(offset >> 11);
    p[3] = static_cast<uint8_t>(0xF8 | ((offset >> 8) & 7));
    p[2] = static_cast<uint8_t>(offset);
    return 4;
  });
}

}  // namespace

const InPlaceFilterMethod kFilterArm = {InitWithoutProperties, ConvertArm};
const InPlaceFilterMethod kFilterArmThumb = {InitWithoutProperties, ConvertArmThumb};
