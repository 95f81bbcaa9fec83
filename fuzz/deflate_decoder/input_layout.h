// How the Deflate fuzzer reads its input, shared with the seed writer:
//   [format: bit 0 = Deflate64] [unpack size, 3 bytes LE] [cut seed] [stream]
// The 3-byte unpack size keeps every run below 16 MiB of output.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kDeflateHeader = 5;
