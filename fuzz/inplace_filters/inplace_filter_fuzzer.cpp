// Fuzzes the in-place filters: any method and properties, data cut into random
// pieces. Checks the convert contract on every call, that a filter over no bytes
// converts none, that the output does not depend on how the data is cut, and that it
// is liblzma's (which has every filter but RISC-V).
#include <cstdlib>
#include <vector>

#include "input_layout.h"
#include "tests/native/codec/filter_reference.h"

namespace {

struct Method {
  const InPlaceFilterMethod* ours;
  lzma_vli liblzma;  // LZMA_VLI_UNKNOWN: none
};

const Method kMethods[kMethodCount] = {
    {&kFilterX86, LZMA_FILTER_X86},         {&kFilterPowerPc, LZMA_FILTER_POWERPC},
    {&kFilterIa64, LZMA_FILTER_IA64},       {&kFilterArm, LZMA_FILTER_ARM},
    {&kFilterArmThumb, LZMA_FILTER_ARMTHUMB}, {&kFilterSparc, LZMA_FILTER_SPARC},
    {&kFilterArm64, LZMA_FILTER_ARM64},     {&kFilterRiscV, LZMA_VLI_UNKNOWN},
    {&kFilterDelta, LZMA_FILTER_DELTA}};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  const auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  const Method& row = kMethods[byte() % kMethodCount];
  const InPlaceFilterMethod& method = *row.ours;
  const size_t wanted = byte() % (kMaxProperties + 1);
  const std::vector<uint8_t> props(data + at, data + std::min(size, at + wanted));
  at += props.size();
  const size_t maxPiece = 1 + byte();
  const uint32_t seed = byte();
  const Bytes input(data + at, data + (at < size ? size : at));

  InPlaceFilterState state;
  const CodecResult r = method.init(state, props.data(), props.size());
  Check(r == CodecResult::kOk || r == CodecResult::kUnsupported);
  if (r != CodecResult::kOk) return 0;
  const uint32_t start = state.position;
  uint8_t none = 0;
  Check(method.convert(state, &none, 0) == 0 && state.position == start);

  // RunFilter aborts (by an uncaught exception) when a call breaks the contract.
  FilterRun run;
  run.props = props.data();
  run.propsSize = props.size();
  const Bytes whole = RunFilter(method, input, run);
  Check(whole.size() == input.size());
  run.maxPiece = maxPiece;
  run.seed = seed;
  Check(RunFilter(method, input, run) == whole);

  if (row.liblzma == LZMA_VLI_UNKNOWN) return 0;
  lzma_options_bcj bcj{start};
  lzma_options_delta delta{};
  delta.type = LZMA_DELTA_TYPE_BYTE;
  delta.dist = state.deltaDistance;
  void* options = row.liblzma == LZMA_FILTER_DELTA ? static_cast<void*>(&delta) : static_cast<void*>(&bcj);
  Check(LiblzmaFilterDecode(row.liblzma, options, input) == whole);
  return 0;
}
