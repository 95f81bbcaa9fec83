// How the LZMA and LZMA2 fuzzers read their input, shared with the seed writer:
//   LZMA:  [props byte] [dictionary, 4 bytes LE] [unpack size, 3 bytes LE] [cut seed] [stream]
//   LZMA2: [dictionary code]                     [unpack size, 3 bytes LE] [cut seed] [stream]
// The 3-byte unpack size keeps every run below 16 MiB of output.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kLzmaHeader = 9;
constexpr size_t kLzma2Header = 5;

inline uint32_t ReadLe(const uint8_t* p, size_t n) {
  uint32_t v = 0;
  for (size_t i = 0; i < n; ++i) v |= uint32_t{p[i]} << (8 * i);
  return v;
}
