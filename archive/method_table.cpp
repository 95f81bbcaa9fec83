// The methods the folder decoder can build. A new method is its coder's factory
// and one row here.
#include "archive/method_table.h"

#include "archive/bcj2_coder.h"
#include "archive/method_coders.h"
#include "archive/stream_coder.h"
#include "codec/lzma2_decoder.h"
#include "codec/lzma_decoder.h"

namespace {

const MethodRow kMethods[] = {
    {0x00, "Copy", 1, CreateCopyCoder},
    {0x030101, "LZMA", 1, CreateStreamCoder<LzmaDecoder>},
    {0x21, "LZMA2", 1, CreateStreamCoder<Lzma2Decoder>},
    {0x0303011B, "BCJ2", 4, CreateBcj2Coder},
    {0x06F10701, "AES", 1, CreateAesCoder},
};

}  // namespace

const MethodRow* FindMethod(const uint8_t* id, size_t idSize) {
  if (idSize > 8) return nullptr;
  uint64_t value = 0;
  for (size_t i = 0; i < idSize; ++i) value = value << 8 | id[i];
  for (const MethodRow& row : kMethods)
    if (row.id == value) return &row;
  return nullptr;
}
