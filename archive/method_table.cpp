// The methods the folder decoder can build. A new method is its coder's factory
// and one row here.
#include "archive/method_table.h"

#include "archive/bcj2_coder.h"
#include "archive/bzip2_coder.h"
#include "archive/lzma2_coder.h"
#include "archive/method_coders.h"
#include "archive/stream_coder.h"
#include "codec/deflate_decoder.h"
#include "codec/lzma_decoder.h"
#include "codec/ppmd_decoder.h"

namespace {

// FindMethod returns the first row whose id matches, so ids must be unique. The third column is
// the number of in streams: 4 for BCJ2, 1 for the others.
const MethodRow kMethods[] = {
    {0x00, "Copy", 1, CreateCopyCoder},
    {0x030101, "LZMA", 1, CreateStreamCoder<LzmaDecoder>},
    {0x21, "LZMA2", 1, CreateStreamCoder<Lzma2ThreadedDecoder>},
    {0x040108, "Deflate", 1, CreateStreamCoder<DeflateDecoder>},
    {0x040109, "Deflate64", 1, CreateStreamCoder<Deflate64Decoder>},
    {0x030401, "PPMD", 1, CreateStreamCoder<PpmdDecoder>},
    {0x03, "Delta", 1, CreateFilterCoder<kFilterDelta>},
    {0x03030103, "BCJ", 1, CreateFilterCoder<kFilterX86>},
    {0x0303011B, "BCJ2", 4, CreateBcj2Coder},
    {0x03030205, "PPC", 1, CreateFilterCoder<kFilterPowerPc>},
    {0x03030401, "IA64", 1, CreateFilterCoder<kFilterIa64>},
    {0x03030501, "ARM", 1, CreateFilterCoder<kFilterArm>},
    {0x03030701, "ARMT", 1, CreateFilterCoder<kFilterArmThumb>},
    {0x03030805, "SPARC", 1, CreateFilterCoder<kFilterSparc>},
    {0x0A, "ARM64", 1, CreateFilterCoder<kFilterArm64>},
    {0x0B, "RISCV", 1, CreateFilterCoder<kFilterRiscV>},
    {0x040202, "BZip2", 1, CreateStreamCoder<Bzip2ThreadedDecoder>},
    {0x06F10701, "AES", 1, CreateAesCoder},
};

}  // namespace

const MethodRow* FindMethod(const uint8_t* id, size_t idSize) {
  // A ninth byte would push the first one out of the 64-bit value, and a long id could then match
  // a row by its last eight bytes alone.
  if (idSize > 8) return nullptr;
  uint64_t value = 0;
  // The bytes 03 01 01 become 0x03, 0x0301, then 0x030101, the LZMA row. Leading zero bytes add
  // nothing, so 00 21 finds LZMA2 just as 21 does.
  for (size_t i = 0; i < idSize; ++i) value = value << 8 | id[i];
  for (const MethodRow& row : kMethods)
    if (row.id == value) return &row;
  // Null is the only sign of an unknown id; a found row points into the static table, so the
  // caller never frees it.
  return nullptr;
}
