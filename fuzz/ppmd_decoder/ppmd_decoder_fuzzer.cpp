// Fuzzes the PPMd decoder: any order, memory from tiny (restarts every few
// symbols) to bsdtar's, any size below 256 KiB, input cut anyhow.
#include "codec/ppmd_decoder.h"
#include "input_layout.h"
#include "lzma_decoder/decode_twice.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPpmdHeader) return 0;
  const uint32_t memory = PpmdMemory(data[1]);
  const uint8_t props[5] = {data[0], static_cast<uint8_t>(memory), static_cast<uint8_t>(memory >> 8),
                            static_cast<uint8_t>(memory >> 16), static_cast<uint8_t>(memory >> 24)};
  DecodeTwice<PpmdDecoder>(props, sizeof(props), PpmdUnpackSize(data + 2), data + kPpmdHeader,
                           size - kPpmdHeader, data[5]);
  return 0;
}
