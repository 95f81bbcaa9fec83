// liblzma's raw encoder or decoder run over a whole buffer: the writer's LZMA and
// LZMA2 encoders and the tests' reference decoders share it.
#pragma once
#include <lzma.h>

#include "tests/support/sevenz_bytes.h"

namespace sevenz {

// Runs `input` through the raw coder for `filters` with LZMA_FINISH and returns all
// output. Throws std::invalid_argument when liblzma refuses the filters and
// std::runtime_error when the stream does not end properly (a decoder that runs out
// of input included). `capacity` is the first output buffer's size; it grows as needed.
Bytes LzmaRawCode(const lzma_filter* filters, bool encode, const Bytes& input, size_t capacity);

}  // namespace sevenz
