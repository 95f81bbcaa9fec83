// The Delta filter: each byte was stored as its difference from the byte `distance`
// positions before it (zero before the stream starts); this adds them back.
#include <cstring>

#include "codec/inplace_filter.h"

namespace {

// The history holds the last kHistory output bytes, the byte at stream position q at
// index q % kHistory: enough for the longest distance.
constexpr uint32_t kHistory = sizeof(InPlaceFilterState::deltaHistory);

// The property byte is the distance minus one.
CodecResult InitDelta(InPlaceFilterState& state, const uint8_t* props, size_t propsSize) {
  if (propsSize != 1) return CodecResult::kUnsupported;
  state = InPlaceFilterState{};
  state.deltaDistance = uint32_t{props[0]} + 1;
  return CodecResult::kOk;
}

size_t ConvertDelta(InPlaceFilterState& state, uint8_t* data, size_t size) {
  const uint32_t distance = state.deltaDistance;
  const uint32_t start = state.position;
  uint8_t* history = state.deltaHistory;
  // The first `distance` bytes add bytes of earlier calls; the rest, bytes just made.
  size_t i = 0;
  for (; i < size && i < distance; ++i)
    data[i] = static_cast<uint8_t>(data[i] + history[(start + static_cast<uint32_t>(i) - distance) % kHistory]);
  for (; i < size; ++i) data[i] = static_cast<uint8_t>(data[i] + data[i - distance]);

  const size_t kept = size < kHistory ? size : kHistory;
  for (size_t k = size - kept; k < size; ++k) history[(start + static_cast<uint32_t>(k)) % kHistory] = data[k];
  state.position = start + static_cast<uint32_t>(size);
  return size;
}

}  // namespace

const InPlaceFilterMethod kFilterDelta = {InitDelta, ConvertDelta};
