// The loop every branch filter but x86 shares: instructions of kWidth bytes looked
// at every kStep bytes, each looked at only while all its bytes are in the buffer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "codec/inplace_filter.h"

// `candidate(p)` says cheaply whether the instruction at p may need converting;
// `convert(p, pc)` then converts it if it is one (pc: its stream position) and
// returns how far to go on (kStep, or past what it converted). REQUIRES of both: at
// least kWidth bytes readable at p. The bytes from the returned length on are the
// unfinished instruction, fewer than kWidth of them.
// kGroup > 1 when candidates are rare: a fast loop then tests kGroup positions at
// once, while the last one's whole instruction is in the buffer.
template <size_t kStep, size_t kWidth, size_t kGroup, typename Candidate, typename Convert>
size_t ScanInstructions(InPlaceFilterState& state, uint8_t* data, size_t size, Candidate candidate,
                        Convert convert) {
  static_assert(kWidth - 1 <= kMaxFilterTail, "the tail must fit what the callers keep back");
  static_assert(kGroup == 1 || kGroup == 4, "groups of one or four");
  constexpr size_t kGroupSpan = (kGroup - 1) * kStep + kWidth;
  const uint32_t start = state.position;
  size_t i = 0;
  while (size - i >= kWidth) {
    if (kGroup > 1 && size - i >= kGroupSpan) {
      const uint8_t* p = data + i;
      // Not short-circuited: the four tests are cheaper than the branches between them.
      const int any = int{candidate(p)} | int{candidate(p + kStep)} | int{candidate(p + 2 * kStep)} |
                      int{candidate(p + 3 * kStep)};
      if (!any) {
        i += kGroup * kStep;
        continue;
      }
    }
    i += candidate(data + i) ? convert(data + i, start + static_cast<uint32_t>(i)) : kStep;
  }
  state.position = start + static_cast<uint32_t>(i);
  return i;
}
