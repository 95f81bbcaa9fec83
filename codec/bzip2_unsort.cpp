// Several walks at once over the successor rows, and their pieces put in order.
#include "codec/bzip2_unsort.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kMark = 1u << 31;  // a row where a walk begins
constexpr uint32_t kRowMask = (1u << 20) - 1;
constexpr unsigned kWalks = 4;
// Below this the walks' bookkeeping costs more than the overlap of their loads gains.
constexpr uint32_t kMinSpread = 4096;

struct Walk {
  uint32_t start;  // the row it began at
  uint32_t row;    // the row it stopped at: another walk's start, or (full) its next
  uint8_t* begin;
  uint8_t* end;
  uint8_t* cap;
  bool full;  // stopped because its buffer filled, not at another walk's start
};

// The walk of `row` on, writing at out until a marked row or `limit` bytes.
uint32_t WalkOn(const uint32_t* tt, uint32_t row, uint8_t* out, uint32_t limit, uint32_t* written) {
  uint32_t i = 0;
  for (; i < limit; ++i) {
    const uint32_t e = tt[row];
    if (e & kMark) break;
    out[i] = static_cast<uint8_t>(e);
    row = (e >> 8) & kRowMask;
  }
  *written = i;
  return row;
}

}  // namespace

void Bzip2Unsort(uint32_t* tt, uint32_t n, uint32_t first, uint8_t* out, uint8_t* scratch) {
  Walk walks[kWalks];
  unsigned count = 0;
  // Walk 0 from the first row writes straight to out; the others to thirds of scratch.
  const uint32_t share = n / (kWalks - 1);
  walks[count++] = {first, first, out, out, out + n, false};
  if (n >= kMinSpread) {
    for (unsigned j = 1; j < kWalks; ++j) {
      const uint32_t start = static_cast<uint32_t>(uint64_t{n} * j / kWalks);
      bool taken = false;
      for (unsigned k = 0; k < count; ++k) taken |= walks[k].start == start;
      if (taken) continue;
      uint8_t* const base = scratch + (j - 1) * share;
      walks[count++] = {start, start, base, base, base + share, false};
    }
  }
  // Each walk takes its own start row's byte first, then stops at any mark.
  for (unsigned k = 0; k < count; ++k) {
    const uint32_t e = tt[walks[k].start];
    tt[walks[k].start] = e | kMark;
    *walks[k].end++ = static_cast<uint8_t>(e);
    walks[k].row = (e >> 8) & kRowMask;
  }
  // All live walks one step each per round; a walk that stops leaves the list.
  Walk* live[kWalks];
  unsigned liveCount = count;
  for (unsigned k = 0; k < count; ++k) live[k] = &walks[k];
  while (liveCount > 0) {
    for (unsigned k = 0; k < liveCount;) {
      Walk& w = *live[k];
      const uint32_t e = tt[w.row];
      if ((e & kMark) || w.end == w.cap) {
        w.full = !(e & kMark);
        live[k] = live[--liveCount];
        continue;
      }
      *w.end++ = static_cast<uint8_t>(e);
      w.row = (e >> 8) & kRowMask;
      ++k;
    }
  }
  // The pieces in order: walk 0's, then that of the walk whose start it reached,
  // and so on until the walk of `first` comes round again. A walk that filled its
  // buffer is carried on here, straight into out.
  uint32_t pos = static_cast<uint32_t>(walks[0].end - walks[0].begin);
  const Walk* w = &walks[0];
  while (pos < n) {
    uint32_t row = w->row;
    if (w->full) {
      uint32_t written = 0;
      row = WalkOn(tt, row, out + pos, n - pos, &written);
      pos += written;
      if (pos == n) break;
    }
    if (row == first) break;
    const Walk* next = nullptr;
    for (unsigned k = 1; k < count; ++k)
      if (walks[k].start == row) next = &walks[k];
    // REQUIRES of the caller: a marked row is a walk's start.
    const uint32_t len = std::min<uint32_t>(static_cast<uint32_t>(next->end - next->begin), n - pos);
    std::memcpy(out + pos, next->begin, len);
    pos += len;
    w = next;
  }
  // Back at the first row before n bytes: the block repeats that cycle.
  for (uint32_t i = pos; i < n; ++i) out[i] = out[i - pos];
}
