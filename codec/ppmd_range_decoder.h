// The range decoder of 7z's PPMd streams (not the one of the original PPMd
// programs): a 32-bit range normalised a byte at a time after every symbol.
#pragma once
#include <cstdint>

// REQUIRES of every decoding call: two readable bytes at `in` (the callers'
// margins), which is the most one normalisation takes.
struct PpmdRangeDecoder {
  static constexpr uint32_t kTopValue = 1u << 24;

  uint32_t range;
  uint32_t code;
  const uint8_t* in;

  // The count in [0, total) the next symbol's interval covers; total < 2^16, so
  // range / total stays at least 2^8 and the interval sizes below stay nonzero.
  uint32_t Threshold(uint32_t total) { return code / (range /= total); }

  // REQUIRES: Threshold was just called; start + size <= its total, size > 0.
  void Decode(uint32_t start, uint32_t size) {
    code -= start * range;
    range *= size;
    Normalize();
  }

  // A binary choice with P(0) = size0 / 2^14.
  unsigned DecodeBit(uint32_t size0) {
    const uint32_t bound = (range >> 14) * size0;
    unsigned bit;
    if (code < bound) {
      range = bound;
      bit = 0;
    } else {
      code -= bound;
      range -= bound;
      bit = 1;
    }
    Normalize();
    return bit;
  }

  void Normalize() {
    if (range < kTopValue) {
      code = (code << 8) | *in++;
      range <<= 8;
      if (range < kTopValue) {
        code = (code << 8) | *in++;
        range <<= 8;
      }
    }
  }
};
