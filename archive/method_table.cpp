// The four methods the folder decoder can build.
#include "archive/method_table.h"

#include "archive/method_coders.h"
#include "crypto/aes_decoder_factory.h"

namespace {

IObject* CreateAesFilter() { return CreateAesDecoder(); }

const MethodRecord kMethods[] = {
    {CreateCopyCoder, nullptr, 0x00, "Copy", 1, false},
    {CreateLzmaCoder, nullptr, 0x030101, "LZMA", 1, false},
    {CreateLzma2Coder, nullptr, 0x21, "LZMA2", 1, false},
    {CreateAesFilter, nullptr, 0x06F10701, "AES", 1, true},
};

}  // namespace

const MethodRecord* FindMethod(uint64_t id) {
  for (const MethodRecord& record : kMethods)
    if (record.Id == id) return &record;
  return nullptr;
}
