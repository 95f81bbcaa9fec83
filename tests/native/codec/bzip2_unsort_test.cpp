// Several walks at once give what one walk of n steps gives, for permutations of
// one cycle (real blocks) and of many (random bytes, repeated strings).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "codec/bzip2_unsort.h"

namespace {

// The successor rows of a block's bytes, as the block decoder lays them out.
std::vector<uint32_t> Successors(const std::vector<uint8_t>& last) {
  const uint32_t n = static_cast<uint32_t>(last.size());
  std::vector<uint32_t> tt(last.begin(), last.end());
  uint32_t counts[256] = {}, sum = 0;
  for (uint8_t b : last) ++counts[b];
  for (uint32_t& c : counts) {
    const uint32_t t = c;
    c = sum;
    sum += t;
  }
  for (uint32_t i = 0; i < n; ++i) tt[counts[last[i]]++] |= i << 8;
  return tt;
}

std::vector<uint8_t> OneWalk(const std::vector<uint32_t>& tt, uint32_t first) {
  std::vector<uint8_t> out(tt.size());
  for (uint32_t i = 0, row = first; i < tt.size(); ++i) {
    out[i] = static_cast<uint8_t>(tt[row]);
    row = tt[row] >> 8;
  }
  return out;
}

TEST(Bzip2Unsort, MatchesOneWalk) {
  std::mt19937 rng(11);
  for (uint32_t n : {1u, 2u, 3u, 4095u, 4096u, 4097u, 77777u, 900000u}) {
    for (int kind = 0; kind < 3; ++kind) {
      // Random bytes (many cycles), two symbols (long cycles), one byte (n cycles).
      std::vector<uint8_t> last(n);
      for (uint8_t& b : last) b = kind == 0 ? static_cast<uint8_t>(rng()) : kind == 1 ? 'a' + rng() % 2 : 'x';
      std::vector<uint32_t> tt = Successors(last);
      const uint32_t first = tt[rng() % n] >> 8;
      const std::vector<uint8_t> expected = OneWalk(tt, first);
      std::vector<uint8_t> out(n), scratch(n);
      Bzip2Unsort(tt.data(), n, first, out.data(), scratch.data());
      ASSERT_TRUE(out == expected) << n << " kind " << kind;
    }
  }
}

}  // namespace
