// The ARM64 branch converter: BL, whose 26-bit word offset was made absolute, and
// ADRP, whose 21-bit page offset was made absolute when it lies within +-512 MiB
// (the others are left alone, so their form says which were converted).
#include "codec/filter_properties.h"
#include "codec/filter_scan.h"
#include "codec/filter_words.h"

namespace {

bool IsBl(uint32_t word) { return (word >> 26) == 0x25; }

// ADRP: immlo at bits 29..30, immhi at 5..23.
uint32_t AdrpPage(uint32_t word) { return ((word >> 29) & 3) | ((word >> 3) & 0x001FFFFC); }

// Only pages within +-2^17 were converted: those whose bits 18..20 extend bit 17.
bool IsNearAdrp(uint32_t word) {
  return (word & 0x9F000000) == 0x90000000 && ((AdrpPage(word) + 0x00020000) & 0x001C0000) == 0;
}

CodecResult InitArm64(InPlaceFilterState& state, const uint8_t* props, size_t propsSize) {
  return InitWithStartOffset(state, props, propsSize, 4);
}

size_t ConvertArm64(InPlaceFilterState& state, uint8_t* data, size_t size) {
  // The top byte alone: BL is 100101xx, ADRP 1xx10000.
  const auto candidate = [](const uint8_t* p) { return (p[3] & 0xFC) == 0x94 || (p[3] & 0x9F) == 0x90; };
  return ScanInstructions<4, 4, 4>(state, data, size, candidate, [](uint8_t* p, uint32_t pc) -> size_t {
    const uint32_t word = LoadLe32(p);
    if (IsBl(word)) {
      StoreLe32(p, 0x94000000 | ((word - (pc >> 2)) & 0x03FFFFFF));
      return 4;
    }
    if (!IsNearAdrp(word)) return 4;
    const uint32_t offset = AdrpPage(word) - (pc >> 12);
    uint32_t out = word & 0x9000001F;
    out |= (offset & 3) << 29;
    out |= (offset & 0x0003FFFC) << 3;
    out |= (0u - (offset & 0x00020000)) & 0x00E00000;
    StoreLe32(p, out);
    return 4;
  });
}

}  // namespace

const InPlaceFilterMethod kFilterArm64 = {InitArm64, ConvertArm64};
