// The run expansion loop.
#include "codec/bzip2_run_expander.h"

#include <algorithm>
#include <cstring>

// A run cut short by a full `out` resumes on the next call, as repeat_ keeps the copies still
// owed.
size_t Bzip2RunExpander::Expand(uint8_t* out, size_t room) {
  uint8_t* o = out;
  uint8_t* const oEnd = out + room;
  for (;;) {
    if (repeat_ != 0) {
      const size_t n = std::min<size_t>(repeat_, static_cast<size_t>(oEnd - o));
      std::memset(o, prev_, n);
      o += n;
      repeat_ -= static_cast<uint32_t>(n);
      if (repeat_ != 0) break;
    }
    if (in_ == end_ || o == oEnd) break;
    const uint8_t b = *in_++;
    // Four 'a' then 3 give seven 'a'; with same_ cleared, an 'a' after the count starts again at
    // 1.
    if (same_ == 4) {
      repeat_ = b;
      same_ = 0;
      continue;
    }
    same_ = b == prev_ ? same_ + 1 : 1;
    prev_ = b;
    *o++ = b;
  }
  return static_cast<size_t>(o - out);
}
