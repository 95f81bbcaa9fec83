// Undoes bzip2's first stage within one block: after 4 equal bytes, the next byte
// counts further copies of that byte (0..255).
#pragma once
#include <cstddef>
#include <cstdint>

class Bzip2RunExpander {
 public:
  // Begins a block's bytes [in, in + size); runs never reach across blocks.
  void Start(const uint8_t* in, size_t size) {
    in_ = in;
    end_ = in + size;
    prev_ = -1;
    same_ = 0;
    repeat_ = 0;
  }
  // Writes at most `room` bytes to `out`; returns how many.
  size_t Expand(uint8_t* out, size_t room);
  bool Done() const { return in_ == end_ && repeat_ == 0; }

 private:
  const uint8_t* in_ = nullptr;
  const uint8_t* end_ = nullptr;
  int prev_ = -1;        // the last byte written, or -1 at the start of the block
  unsigned same_ = 0;    // how many equal bytes end the output so far (up to 4)
  uint32_t repeat_ = 0;  // copies of prev_ still to write
};
