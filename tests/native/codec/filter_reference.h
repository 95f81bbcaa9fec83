// Test-side helpers for the in-place filters: liblzma's raw filter decode as the
// reference, and a driver that feeds a filter its input in pieces as the archive
// stage does. (The writer's sevenz_filters.h and machine_code.h give liblzma's
// encode and real machine code.)
#pragma once
#include <lzma.h>

#include <cstddef>
#include <cstdint>

#include "codec/inplace_filter.h"
#include "tests/support/sevenz_bytes.h"

using sevenz::Bytes;

// `data` as a raw LZMA2 stream of stored chunks: liblzma then spends next to nothing
// on the LZMA2 stage of a [filter, LZMA2] chain.
Bytes StoredLzma2(const Bytes& data);

// liblzma's decode of `x` by the filter `id` (options: lzma_options_bcj or
// lzma_options_delta, or null): the raw chain [filter, LZMA2] over StoredLzma2(x).
Bytes LiblzmaFilterDecode(lzma_vli id, void* options, const Bytes& x);
// Runs `method` over `input` after init with `props` and then, when `position` is
// given, that start position; the input comes in pieces of 1..maxPiece bytes
// (seeded; 0: one piece), the unfinished tail carried over each time and passed
// through at the end. Checks the convert contract on every call (a prefix no
// shorter than the input less kMaxFilterTail, the position advanced by it) and
// returns the output, or throws.
struct FilterRun {
  const uint8_t* props = nullptr;
  size_t propsSize = 0;
  bool setPosition = false;
  uint32_t position = 0;
  size_t maxPiece = 0;
  uint32_t seed = 1;
};
Bytes RunFilter(const InPlaceFilterMethod& method, const Bytes& input, const FilterRun& run);
