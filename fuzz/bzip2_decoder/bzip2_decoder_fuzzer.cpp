// Fuzzes the bzip2 decoder: streams of any level and damage, input cut anyhow.
// Input: [unpack size, 3 bytes LE] [cut seed] [bzip2 data]; the 3-byte size keeps
// every run below 16 MiB of output.
#include "codec/bzip2_decoder.h"
#include "lzma_decoder/decode_twice.h"
#include "lzma_decoder/input_layout.h"

namespace {
constexpr size_t kHeader = 4;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kHeader) return 0;
  const uint64_t unpackSize = ReadLe(data, 3);
  DecodeTwice<Bzip2Decoder>(nullptr, 0, unpackSize, data + kHeader, size - kHeader, data[3]);
  return 0;
}
