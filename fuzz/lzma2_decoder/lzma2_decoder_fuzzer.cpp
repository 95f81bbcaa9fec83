// Fuzzes the LZMA2 decoder: any dictionary code and size, input cut anyhow.
#include "codec/lzma2_decoder.h"
#include "lzma_decoder/decode_twice.h"
#include "lzma_decoder/input_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kLzma2Header) return 0;
  const uint64_t unpackSize = ReadLe(data + 1, 3);
  DecodeTwice<Lzma2Decoder>(data, 1, unpackSize, data + kLzma2Header, size - kLzma2Header, data[4]);
  return 0;
}
