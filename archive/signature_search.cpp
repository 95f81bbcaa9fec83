// Finding the 7z signature header: at the window start, or behind a stub within the
// search limit.
#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/archive_reader.h"
#include "archive/stream_helpers.h"
#include "codec/crc32.h"

namespace {

constexpr uint8_t kSignature[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t kStartHeaderSize = 32;
// The search reads this much per block, plus the 31 bytes carried over from the
// previous block so that a header across the boundary is still seen.
constexpr size_t kSearchBlock = 65504;

uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool HasSignature(const uint8_t* p) { return std::memcmp(p, kSignature, sizeof kSignature) == 0; }

// REQUIRES: 32 bytes at p.
bool HasValidCrc(const uint8_t* p) { return Crc32(p + 12, 20) == LoadLe32(p + 8); }

// A writer that stopped before finishing leaves bytes 8..31 zero; the header is then
// sought at the end. Only a known version makes that believable.
bool IsUnfinishedHeader(const uint8_t* p) {
  for (size_t i = 8; i < kStartHeaderSize; ++i)
    if (p[i] != 0) return false;
  return p[6] == 0;
}

}  // namespace

HRESULT CArchiveReader::OpenArchive(IInputStream* stream, uint64_t searchLimit) {
  Close();
  std::vector<uint8_t> buffer(kSearchBlock + kStartHeaderSize - 1);
  RETURN_IF_FAILED(stream->Seek(0, kSeekSet, nullptr));
  size_t filled = 0;
  RETURN_IF_FAILED(ReadUpTo(stream, buffer.data(), kStartHeaderSize, &filled));
  const uint8_t* p = buffer.data();
  if (filled == kStartHeaderSize && HasSignature(p) && (HasValidCrc(p) || IsUnfinishedHeader(p))) {
    std::memcpy(startHeader_, p, kStartHeaderSize);
    archiveStart_ = 0;
    stream_ = stream;
    return S_OK;
  }

  // buffer[0] is at stream offset `base`; offsets before `next` have been tested.
  uint64_t base = 0;
  size_t next = 1;
  for (;;) {
    for (size_t i = next; i + kStartHeaderSize <= filled; ++i) {
      const uint8_t* q = buffer.data() + i;
      if (q[0] != kSignature[0] || !HasSignature(q) || !HasValidCrc(q)) continue;
      std::memcpy(startHeader_, q, kStartHeaderSize);
      archiveStart_ = base + i;
      stream_ = stream;
      return S_OK;
    }
    if (filled >= kStartHeaderSize) next = std::max(next, filled - (kStartHeaderSize - 1));
    next = std::min(next, filled);  // a stream shorter than one header has nothing to skip
    std::memmove(buffer.data(), buffer.data() + next, filled - next);
    base += next;
    filled -= next;
    next = 0;
    if (base + filled > searchLimit) return S_FALSE;
    size_t got = 0;
    RETURN_IF_FAILED(ReadUpTo(stream, buffer.data() + filled, kSearchBlock, &got));
    if (got == 0) return S_FALSE;
    filled += got;
  }
}

void CArchiveReader::Close() {
  stream_.Reset();
  archiveStart_ = 0;
  std::memset(startHeader_, 0, sizeof startHeader_);
}
