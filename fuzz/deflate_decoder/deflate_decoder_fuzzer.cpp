// Fuzzes the Deflate and Deflate64 decoders: any stream and size, input cut anyhow.
#include "codec/deflate_decoder.h"
#include "input_layout.h"
#include "lzma_decoder/decode_twice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kDeflateHeader) return 0;
  const uint64_t unpackSize = uint64_t{data[1]} | (uint64_t{data[2]} << 8) | (uint64_t{data[3]} << 16);
  const uint8_t* stream = data + kDeflateHeader;
  const size_t streamSize = size - kDeflateHeader;
  if (data[0] & 1)
    DecodeTwice<Deflate64Decoder>(nullptr, 0, unpackSize, stream, streamSize, data[4]);
  else
    DecodeTwice<DeflateDecoder>(nullptr, 0, unpackSize, stream, streamSize, data[4]);
  return 0;
}
