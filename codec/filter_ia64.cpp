// The IA-64 branch converter: in each 16-byte bundle, the slots that the template
// says hold a branch unit instruction, when that instruction is an IP-relative call
// or branch, had their 21-bit bundle displacement made absolute.
#include "codec/filter_properties.h"
#include "codec/filter_scan.h"

namespace {

constexpr size_t kBundle = 16;

// Per template (the bundle's low 5 bits): bit s set when slot s is a branch slot.
constexpr uint8_t kBranchSlots[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      4, 4, 6, 6, 0, 0, 7, 7, 4, 4, 0, 0, 4, 4, 0, 0};

size_t ConvertIa64(InPlaceFilterState& state, uint8_t* data, size_t size) {
  const auto hasBranchSlot = [](const uint8_t* p) { return kBranchSlots[p[0] & 0x1F] != 0; };
  // Half the templates have a branch slot: no use testing bundles four at a time.
  return ScanInstructions<kBundle, kBundle, 1>(state, data, size, hasBranchSlot, [](uint8_t* p, uint32_t pc) -> size_t {
    const uint32_t slots = kBranchSlots[p[0] & 0x1F];
    for (uint32_t slot = 0; slot < 3; ++slot) {
      if (((slots >> slot) & 1) == 0) continue;
      // Slot s holds bits [5 + 41 s, 46 + 41 s) of the bundle; six bytes from its
      // first whole byte cover it.
      const uint32_t bit = 5 + 41 * slot;
      uint8_t* at = p + bit / 8;
      const uint32_t shift = bit % 8;
      uint64_t bytes = 0;
      for (int k = 0; k < 6; ++k) bytes |= uint64_t{at[k]} << (8 * k);
      uint64_t slotBits = bytes >> shift;
      // Opcode 5 (bits 37..40) with btype 0 (bits 6..8 of the low field): IP-relative.
      if (((slotBits >> 37) & 0xF) != 0x5 || ((slotBits >> 9) & 0x7) != 0) continue;
      // imm20b at bits 13..32, the sign at bit 36; in units of bundles.
      uint32_t target = static_cast<uint32_t>((slotBits >> 13) & 0xFFFFF);
      target |= static_cast<uint32_t>((slotBits >> 36) & 1) << 20;
      const uint32_t displacement = ((target << 4) - pc) >> 4;
      slotBits &= ~(uint64_t{0x8FFFFF} << 13);
      slotBits |= uint64_t{displacement & 0xFFFFF} << 13;
      slotBits |= uint64_t{displacement & 0x100000} << (36 - 20);
      bytes = (bytes & ((uint64_t{1} << shift) - 1)) | (slotBits << shift);
      for (int k = 0; k < 6; ++k) at[k] = static_cast<uint8_t>(bytes >> (8 * k));
    }
    return kBundle;
  });
}

}  // namespace

const InPlaceFilterMethod kFilterIa64 = {InitWithoutProperties, ConvertIa64};
