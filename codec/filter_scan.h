// The loop every branch filter but x86 shares: instructions of kWidth bytes looked
// at every kStep bytes, each looked at only while all its bytes are in the buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/inplace_filter.h"

// `at(p, pc)` converts the instruction at p, whose stream position is pc, if it is
// one, and returns how far to go on (kStep, or past what it converted). REQUIRES: at
// least kWidth bytes readable at p. The bytes from the returned length on are the
// unfinished instruction, fewer than kWidth of them.
template <size_t kStep, size_t kWidth, typename At>
size_t ScanInstructions(InPlaceFilterState& state, uint8_t* data, size_t size, At at) {
  static_assert(kWidth - 1 <= kMaxFilterTail, "the tail must fit what the callers keep back");
  const uint32_t start = state.position;
  size_t i = 0;
  while (size - i >= kWidth) i += at(data + i, start + static_cast<uint32_t>(i));
  state.position = start + static_cast<uint32_t>(i);
  return i;
}
