// Branch and Delta filters through liblzma. Its raw encoders only run a filter in
// front of LZMA2, so the filtered bytes are that chain's output decoded by LZMA2 alone.
#include "tests/support/sevenz_filters.h"

#include <lzma.h>

#include <stdexcept>

#include "tests/support/lzma_raw.h"
#include "tests/support/sevenz_encoders.h"

namespace sevenz {

namespace {

// A table ties each branch filter to its stored method id, its liblzma id and its display name,
// and the id, name and branch-encoding calls all look their row up there, throwing for a value
// with no row. The branch and Delta encoders differ only in the liblzma option struct they fill.
// Both pass it to one helper, which packs with the filter in front and unpacks without it.
struct BranchRow {
  BranchFilter filter;
  uint64_t method_id;
  lzma_vli liblzma_id;
  const char* name;
};

constexpr BranchRow kBranches[] = {
    {BranchFilter::X86, kMethodBcj, LZMA_FILTER_X86, "x86"},
    {BranchFilter::PowerPc, kMethodPowerPc, LZMA_FILTER_POWERPC, "PowerPC"},
    {BranchFilter::Ia64, kMethodIa64, LZMA_FILTER_IA64, "IA-64"},
    {BranchFilter::Arm, kMethodArm, LZMA_FILTER_ARM, "ARM"},
    {BranchFilter::ArmThumb, kMethodArmThumb, LZMA_FILTER_ARMTHUMB, "ARM-Thumb"},
    {BranchFilter::Sparc, kMethodSparc, LZMA_FILTER_SPARC, "SPARC"},
    {BranchFilter::Arm64, kMethodArm64, LZMA_FILTER_ARM64, "ARM64"},
};

const BranchRow& Row(BranchFilter filter) {
  for (const BranchRow& row : kBranches) {
    if (row.filter == filter) return row;
  }
  throw std::invalid_argument("unknown branch filter");
}

// `filter` then LZMA2 at its fastest: the LZMA2 stage is undone right away.
Bytes Filtered(lzma_vli id, void* options, const Bytes& data) {
  lzma_options_lzma lzma2{};
  if (lzma_lzma_preset(&lzma2, 0)) throw std::runtime_error("liblzma preset 0");
  const lzma_filter chain[] = {{id, options}, {LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
  // The last argument leaves room for data that grows under LZMA2: 1000 input bytes give 1000 +
  // 500 + 4096 = 5596.
  const Bytes packed = LzmaRawCode(chain, true, data, data.size() + data.size() / 2 + 4096);
  // Decoding reuses the encoder's options, so both stages agree on the dictionary size.
  const lzma_filter lzma2_only[] = {{LZMA_FILTER_LZMA2, &lzma2}, {LZMA_VLI_UNKNOWN, nullptr}};
  return LzmaRawCode(lzma2_only, false, packed, data.size() + 64);
}

}  // namespace

uint64_t BranchMethodId(BranchFilter filter) { return Row(filter).method_id; }

const char* BranchFilterName(BranchFilter filter) { return Row(filter).name; }

Bytes EncodeBranch(BranchFilter filter, const Bytes& data, uint32_t start_offset) {
  // liblzma takes only start offsets aligned to the filter's instructions, such as multiples of 4
  // for ARM or 16 for IA-64.
  lzma_options_bcj options{};
  options.start_offset = start_offset;
  return Filtered(Row(filter).liblzma_id, &options, data);
}

Bytes EncodeDelta(const Bytes& data, uint32_t distance) {
  // The coder record stores the distance less one in a single byte, so 256 is the largest that
  // fits.
  if (distance < LZMA_DELTA_DIST_MIN || distance > LZMA_DELTA_DIST_MAX) {
    throw std::invalid_argument("Delta distance outside 1..256");
  }
  lzma_options_delta options{};
  options.type = LZMA_DELTA_TYPE_BYTE;
  options.dist = distance;
  return Filtered(LZMA_FILTER_DELTA, &options, data);
}

}  // namespace sevenz
