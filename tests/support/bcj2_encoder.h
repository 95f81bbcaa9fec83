// The test-side BCJ2 encoder: x86 code split into the four streams of the 7z BCJ2
// method, written from the format alone.
//
// A candidate is an E8 (call) or E9 (jump) byte, or a byte 80..8F after 0F (a Jcc),
// unless it is part of a converted operand. For each candidate one flag is
// range-coded: 1 when the 4 bytes after it are converted. A candidate that ends the
// data gets its flag too (0): decoders read one there (bsdtar's does). Converted operands leave the main stream: the absolute target
// (operand + stream position of the next instruction, mod 2^32) goes big-endian to
// the call stream (E8) or the jump stream (the others).
#pragma once
#include "tests/support/sevenz_bytes.h"

namespace sevenz {

// Which candidates with 4 bytes after them an encoder converts.
enum class Bcj2Convert {
  InsideData,  // the target lies inside the data, as real encoders prefer
  All,
  None,
};

struct Bcj2Streams {
  Bytes main, call, jump, range;  // in the order of BCJ2's in streams
};

Bcj2Streams EncodeBcj2(const Bytes& data, Bcj2Convert convert = Bcj2Convert::InsideData);

}  // namespace sevenz
