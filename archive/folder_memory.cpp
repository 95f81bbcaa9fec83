// The memory a folder's coders allocate, read from their properties.
#include "archive/folder_memory.h"

#include <algorithm>
#include <vector>

#include "archive/method_table.h"
#include "codec/bzip2_job.h"
#include "codec/filter_words.h"
#include "codec/lzma2_decoder.h"

namespace {

// A coder's input buffer, the pipe to its reader and its state beside any window.
constexpr uint64_t kCoderBytes = uint64_t{1} << 20;

uint64_t CoderMemory(const CoderInfo& coder, uint64_t unpackSize) {
  const MethodRow* row = FindMethod(coder.MethodId.data(), coder.MethodId.size());
  if (row == nullptr) return 0;
  const std::vector<uint8_t>& props = coder.Properties;
  switch (row->id) {
    case 0x030101:  // LZMA: lc/lp/pb, then the dictionary size
      return props.size() >= 5 ? std::min<uint64_t>(LoadLe32(props.data() + 1), unpackSize) : 0;
    case 0x21:  // LZMA2: the dictionary's code
      return !props.empty() && props[0] <= kLzma2MaxDictionaryCode
                 ? std::min<uint64_t>(Lzma2DictionarySize(props[0]), unpackSize)
                 : 0;
    case 0x030401:  // PPMd: the order, then the model's size, all allocated at once
      return props.size() >= 5 ? LoadLe32(props.data() + 1) : 0;
    case 0x040202:  // BZip2: one block in flight on the decoder's thread
      return Bzip2Job::kMostBytes;
    default:
      return 0;
  }
}

}  // namespace

uint64_t FolderMemory(const ArchiveFolder& folder) {
  uint64_t bytes = 0;
  for (size_t i = 0; i < folder.Coders.size(); ++i) {
    const uint64_t unpackSize = i < folder.UnpackSizes.size() ? folder.UnpackSizes[i] : 0;
    bytes += kCoderBytes + CoderMemory(folder.Coders[i], unpackSize);
  }
  return bytes;
}

bool FolderDecodes(const ArchiveFolder& folder) {
  return std::any_of(folder.Coders.begin(), folder.Coders.end(), [](const CoderInfo& coder) {
    const MethodRow* row = FindMethod(coder.MethodId.data(), coder.MethodId.size());
    return row == nullptr || row->id != 0x00;  // Copy
  });
}
