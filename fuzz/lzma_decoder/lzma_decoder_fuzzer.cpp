// Fuzzes the LZMA decoder: any properties, dictionary and size, input cut anyhow.
#include "codec/lzma_decoder.h"
#include "decode_twice.h"
#include "input_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kLzmaHeader) return 0;
  const uint64_t unpackSize = ReadLe(data + 5, 3);
  DecodeTwice<LzmaDecoder>(data, 5, unpackSize, data + kLzmaHeader, size - kLzmaHeader, data[8]);
  return 0;
}
