// The SPARC branch converter: "call", whose 30-bit word displacement, big-endian,
// was made absolute. Only calls within +-8 MiB are converted (the top bits a sign
// extension), so the encoded form keeps that shape.
#include "codec/filter_properties.h"
#include "codec/filter_scan.h"
#include "codec/filter_words.h"

namespace {

size_t ConvertSparc(InPlaceFilterState& state, uint8_t* data, size_t size) {
  const auto isNearCall = [](const uint8_t* p) {
    return (p[0] == 0x40 && (p[1] & 0xC0) == 0x00) || (p[0] == 0x7F && (p[1] & 0xC0) == 0xC0);
  };
  return ScanInstructions<4, 4, 4>(state, data, size, isNearCall, [](uint8_t* p, uint32_t pc) -> size_t {
    const uint32_t offset = ((LoadBe32(p) << 2) - pc) >> 2;
    // Bit 22 of the word offset is extended over bits 23..29; the opcode is 01.
    const uint32_t sign = 0u - ((offset >> 22) & 1);
    StoreBe32(p, 0x40000000 | ((sign << 22) & 0x3FFFFFFF) | (offset & 0x003FFFFF));
    return 4;
  });
}

}  // namespace

const InPlaceFilterMethod kFilterSparc = {InitWithoutProperties, ConvertSparc};
