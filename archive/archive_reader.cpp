// Reading the header that the start header points at (or, for an unfinished
// archive, the one found at the stream's end), decoding it first when it is stored
// encoded.
#include "archive/archive_reader.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "archive/folder_decoder.h"
#include "archive/header_grammar.h"
#include "archive/stream_helpers.h"
#include "codec/crc32.h"
#include "crypto/limited_password_source.h"

namespace {

constexpr uint64_t kStartHeaderSize = 32;
// Upper bound of a header, stored or decoded: far above what any real archive needs
// and low enough that a lying size cannot exhaust a 32-bit address space.
constexpr uint64_t kMaxHeaderSize = 64u << 20;
// An encoded header may itself decode to an encoded header; a few levels are allowed.
constexpr int kMaxEncodingLevels = 4;
// Each level's folder may take the password once (one AES coder), and all levels
// together twice: a key derivation runs to its end, so these bound how long
// InitExtraction can take whatever the header holds.
constexpr uint32_t kMaxHeaderPasswordRequests = 2;
// Without a start header, the header is sought among the stream's last bytes.
constexpr uint64_t kTailSearchSize = 500;

// Little-endian fields of the start header.
uint64_t LoadLe(const uint8_t* p, int size) {
  uint64_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

bool IsZero(const uint8_t* p, size_t size) {
  for (size_t i = 0; i < size; ++i)
    if (p[i] != 0) return false;
  return true;
}

// Reads exactly `size` bytes at window position `offset`; a short stream is S_FALSE.
HRESULT ReadAt(IInputStream* stream, uint64_t offset, std::vector<uint8_t>& bytes, size_t size) {
  bytes.resize(size);
  RETURN_IF_FAILED(stream->Seek(static_cast<int64_t>(offset), kSeekSet, nullptr));
  size_t got = 0;
  RETURN_IF_FAILED(ReadUpTo(stream, bytes.data(), size, &got));
  return got == size ? S_OK : S_FALSE;
}

}  // namespace

HRESULT CArchiveReader::ReadDatabase(ArchiveDatabase& database, IPasswordSource* passwordSource) {
  database.Clear();
  if (!stream_) return S_FALSE;
  try {
    const uint8_t* h = startHeader_;
    if (h[6] != 0) return S_FALSE;  // only major version 0 exists
    CRef<CLimitedPasswordSource> headerPassword(
        new CLimitedPasswordSource(passwordSource, kMaxHeaderPasswordRequests));
    if (IsZero(h + 8, 24)) return ReadHeaderFromTail(database, headerPassword.Get());
    return ReadHeaderAt(LoadLe(h + 12, 8), LoadLe(h + 20, 8), static_cast<uint32_t>(LoadLe(h + 28, 4)),
                        database, headerPassword.Get());
  } catch (const CInArchiveException&) {
    return S_FALSE;
  } catch (const CNewException&) {
    return E_OUTOFMEMORY;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT CArchiveReader::ReadHeaderAt(uint64_t offset, uint64_t size, uint32_t crc,
                                     ArchiveDatabase& database, IPasswordSource* passwordSource) {
  if (size == 0) return S_OK;  // an empty archive has no header at all
  uint64_t length = 0;
  RETURN_IF_FAILED(GetStreamLength(stream_.Get(), &length));
  // Window position of the header, checked against the stream before anything is
  // allocated for it.
  const uint64_t base = archiveStart_ + kStartHeaderSize;
  if (offset > length || size > kMaxHeaderSize || base > length - offset ||
      size > length - offset - base)
    return S_FALSE;
  std::vector<uint8_t> bytes;
  RETURN_IF_FAILED(ReadAt(stream_.Get(), base + offset, bytes, static_cast<size_t>(size)));
  if (Crc32(bytes.data(), bytes.size()) != crc) return S_FALSE;
  return ParseNextHeader(bytes.data(), bytes.size(), database, passwordSource);
}

HRESULT CArchiveReader::ReadHeaderFromTail(ArchiveDatabase& database,
                                           IPasswordSource* passwordSource) {
  uint64_t length = 0;
  RETURN_IF_FAILED(GetStreamLength(stream_.Get(), &length));
  const uint64_t dataStart = archiveStart_ + kStartHeaderSize;
  if (length <= dataStart) return S_FALSE;
  const size_t tail = static_cast<size_t>(std::min(kTailSearchSize, length - dataStart));
  std::vector<uint8_t> bytes(tail);
  RETURN_IF_FAILED(stream_->Seek(-static_cast<int64_t>(tail), kSeekEnd, nullptr));
  size_t got = 0;
  RETURN_IF_FAILED(ReadUpTo(stream_.Get(), bytes.data(), tail, &got));
  if (got != tail) return S_FALSE;

  // The header was written last, so it runs to the stream's end: the first start
  // (longest candidate first) whose record parses to the very end is taken as the
  // header, and its result is final, so at most one encoded candidate is decoded.
  for (size_t i = 0; i < tail; ++i) {
    if (bytes[i] != kIdHeader && bytes[i] != kIdEncodedHeader) continue;
    try {
      CHeaderBytes r(bytes.data() + i, tail - i);
      ArchiveDatabase scratch;
      if (r.ReadByte() == kIdHeader)
        ReadHeader(r, archiveStart_ + kStartHeaderSize, scratch);
      else
        ReadStreamsInfo(r);
      if (r.Remaining() != 0) continue;
    } catch (const CInArchiveException&) {
      continue;
    }
    return ParseNextHeader(bytes.data() + i, tail - i, database, passwordSource);
  }
  return S_FALSE;
}

HRESULT CArchiveReader::ParseNextHeader(const uint8_t* data, size_t size, ArchiveDatabase& database,
                                        IPasswordSource* passwordSource) {
  database.Clear();
  std::vector<uint8_t> decoded;
  for (int level = 0;; ++level) {
    CHeaderBytes r(data, size);
    const uint8_t id = r.ReadByte();
    if (id == kIdHeader) {
      ReadHeader(r, archiveStart_ + kStartHeaderSize, database);
      return S_OK;
    }
    CheckHeader(id == kIdEncodedHeader && level < kMaxEncodingLevels);
    const StreamsInfo info = ReadStreamsInfo(r);
    std::vector<uint8_t> next;
    RETURN_IF_FAILED(DecodeHeader(info, passwordSource, next));
    decoded.swap(next);
    data = decoded.data();
    size = decoded.size();
  }
}

HRESULT CArchiveReader::DecodeHeader(const StreamsInfo& info, IPasswordSource* passwordSource,
                                     std::vector<uint8_t>& decoded) {
  // The header is one folder over the first packed streams.
  CheckHeader(info.Folders.size() == 1);
  const ArchiveFolder& folder = info.Folders[0];
  CheckHeader(info.PackSizes.size() >= folder.PackedStreams.size());
  for (uint64_t size : folder.UnpackSizes) CheckHeader(size <= kMaxHeaderSize);
  // Its packed streams lie inside the stream (the window), like every byte of the
  // archive.
  uint64_t length = 0;
  RETURN_IF_FAILED(GetStreamLength(stream_.Get(), &length));
  const uint64_t base = archiveStart_ + kStartHeaderSize;
  CheckHeader(base <= length && info.PackPos <= length - base);
  uint64_t end = base + info.PackPos;
  for (size_t i = 0; i < folder.PackedStreams.size(); ++i) {
    CheckHeader(info.PackSizes[i] <= length - end);
    end += info.PackSizes[i];
  }

  CRef<CMemoryOutputStream> out(new CMemoryOutputStream());
  CRef<CLimitedPasswordSource> levelPassword(new CLimitedPasswordSource(passwordSource, 1));
  FolderDecoder decoder;
  const HRESULT status =
      decoder.DecodeFolder(stream_.Get(), base + info.PackPos, info.PackSizes.data(), folder,
                           out.Get(), nullptr, levelPassword.Get(), true, 1);
  if (status != S_OK) return status;
  decoded.swap(out->Bytes());
  if (decoded.size() != folder.GetUnpackSize()) return S_FALSE;
  if (folder.UnpackCrcPresent && Crc32(decoded.data(), decoded.size()) != folder.UnpackCrc)
    return S_FALSE;
  return S_OK;
}
