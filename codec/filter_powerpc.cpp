// The PowerPC branch converter: "bl" (primary opcode 18 with AA = 0, LK = 1), whose
// 24-bit word displacement, big-endian, was made absolute.
#include "codec/filter_properties.h"
#include "codec/filter_scan.h"
#include "codec/filter_words.h"

namespace {

size_t ConvertPowerPc(InPlaceFilterState& state, uint8_t* data, size_t size) {
  const auto isBl = [](const uint8_t* p) { return (LoadBe32(p) & 0xFC000003) == 0x48000001; };
  return ScanInstructions<4, 4, 4>(state, data, size, isBl, [](uint8_t* p, uint32_t pc) -> size_t {
    const uint32_t word = LoadBe32(p);
    const uint32_t offset = (word & 0x03FFFFFC) - pc;
    StoreBe32(p, 0x48000000 | (offset & 0x03FFFFFC) | (word & 3));
    return 4;
  });
}

}  // namespace

const InPlaceFilterMethod kFilterPowerPc = {InitWithoutProperties, ConvertPowerPc};
