// Fuzzes the in-place filters: any method and properties, data cut into random
// pieces. Checks the convert contract on every call, that a filter over no bytes
// converts none, and that the output does not depend on how the data is cut.
#include <cstdlib>
#include <vector>

#include "input_layout.h"
#include "tests/native/codec/filter_reference.h"

namespace {

const InPlaceFilterMethod* const kMethods[kMethodCount] = {
    &kFilterX86,      &kFilterPowerPc, &kFilterIa64,   &kFilterArm,  &kFilterArmThumb,
    &kFilterSparc,    &kFilterArm64,   &kFilterRiscV,  &kFilterDelta};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t at = 0;
  const auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  const InPlaceFilterMethod& method = *kMethods[byte() % kMethodCount];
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
  return 0;
}
