// Fuzz target: open, read and decode a whole archive held in memory, with a fixed
// password so that the AES paths run. Work per input is capped: folders that
// declare more than 64 MiB (2 MiB for PPMd, which decodes an order of magnitude
// more slowly), and AES coders whose key derivation would take over 2^18 steps,
// are skipped.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "tests/native/archive/archive_test_support.h"

namespace {

using archive_test::Bytes;

constexpr uint64_t kMaxFolderBytes = 64u << 20;
constexpr uint64_t kMaxPpmdFolderBytes = 2u << 20;
constexpr unsigned kMaxCyclesPower = 18;
const uint8_t kAesId[4] = {0x06, 0xF1, 0x07, 0x01};
const uint8_t kPpmdId[3] = {0x03, 0x04, 0x01};

// Counts what it is given and keeps nothing.
class CDiscardingOutStream final : public CRefCounted<IOutputStream> {
 public:
  HRESULT QueryInterface(const InterfaceId&, void**) override { return E_NOINTERFACE; }
  HRESULT Write(const void*, uint32_t size, uint32_t* processed) override {
    if (processed) *processed = size;
    return S_OK;
  }
};

bool IsCheapAes(const std::vector<uint8_t>& properties) {
  return properties.empty() || (properties[0] & 0x3F) <= kMaxCyclesPower;
}

// An encoded header's coder records lie in the input as they are: an AES id followed
// by a one-byte properties size and an expensive cycles power rules the password out
// while the header is read.
bool InputNamesCostlyAes(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 6 < size; ++i)
    if (std::equal(kAesId, kAesId + 4, data + i) && data[i + 4] < 0x80 && data[i + 4] > 0 &&
        (data[i + 5] & 0x3F) > kMaxCyclesPower)
      return true;
  return false;
}

bool FolderIsAffordable(const ArchiveFolder& folder) {
  uint64_t maxBytes = kMaxFolderBytes;
  for (const CoderInfo& coder : folder.Coders) {
    if (coder.MethodId == std::vector<uint8_t>(kAesId, kAesId + 4) && !IsCheapAes(coder.Properties))
      return false;
    if (coder.MethodId == std::vector<uint8_t>(kPpmdId, kPpmdId + 3)) maxBytes = kMaxPpmdFolderBytes;
  }
  for (uint64_t size : folder.UnpackSizes)
    if (size > maxBytes) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CRef<archive_test::CMemoryInStream> stream(new archive_test::CMemoryInStream(Bytes(data, data + size)));
  CRef<archive_test::CFixedPassword> password(new archive_test::CFixedPassword(u"secret"));
  CArchiveReader reader;
  if (reader.OpenArchive(stream.Get(), 1u << 20) != S_OK) return 0;
  ArchiveDatabase db;
  IPasswordSource* headerPassword = InputNamesCostlyAes(data, size) ? nullptr : password.Get();
  if (reader.ReadDatabase(db, headerPassword) != S_OK) return 0;
  if (FillDatabase(db, size) != S_OK) return 0;
  for (uint32_t i = 0; i < db.FileList.size(); ++i) {
    ArchiveFile file;
    FileTimes times;
    GetFileRecord(db, i, &file, &times);
  }
  for (size_t f = 0; f < db.FolderList.size(); ++f) {
    if (!FolderIsAffordable(db.FolderList[f])) continue;
    const uint32_t p = db.FolderFirstPacked[f];
    if (p + db.FolderList[f].PackedStreams.size() > db.PackedInWindow) continue;
    CRef<CDiscardingOutStream> out(new CDiscardingOutStream());
    FolderDecoder decoder;
    decoder.DecodeFolder(stream.Get(), db.PackedDataStart + db.PackedOffsets[p], db.PackedSizes.data() + p,
                         db.FolderList[f], out.Get(), nullptr, password.Get(), true, 2);
  }
  return 0;
}
