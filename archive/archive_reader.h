// Reading a 7z archive: finding the signature header, reading the header into an
// ArchiveDatabase and building the lookup tables.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/archive_database.h"
#include "base/interfaces.h"

struct StreamsInfo;

class CArchiveReader {
 public:
  // Finds the signature header within `searchLimit` bytes of the stream's start.
  // S_OK, S_FALSE (none found) or the stream's status.
  HRESULT OpenArchive(IInputStream* stream, uint64_t searchLimit);

  // Reads the header found by OpenArchive. S_OK, S_FALSE for a malformed header
  // (or a wrong password on an encrypted one), or a stream/decoder status.
  HRESULT ReadDatabase(ArchiveDatabase& database, IPasswordSource* passwordSource);

  // Drops the reference to the stream.
  void Close();

  // The window position of the signature header OpenArchive found.
  uint64_t ArchiveStart() const { return archiveStart_; }

 private:
  HRESULT ReadHeaderAt(uint64_t offset, uint64_t size, uint32_t crc, ArchiveDatabase& database,
                       IPasswordSource* passwordSource);
  HRESULT ReadHeaderFromTail(ArchiveDatabase& database, IPasswordSource* passwordSource);
  // Parses the next header: plain, or encoded up to a small number of levels.
  HRESULT ParseNextHeader(const uint8_t* data, size_t size, ArchiveDatabase& database,
                          IPasswordSource* passwordSource);
  HRESULT DecodeHeader(const StreamsInfo& info, IPasswordSource* passwordSource,
                       std::vector<uint8_t>& decoded);

  CRef<IInputStream> stream_;
  uint64_t archiveStart_ = 0;  // position of the signature header in the stream
  uint8_t startHeader_[32] = {};
};

// Builds PackedOffsets, FolderFirstPacked, FolderFirstFile and FileFolder (NoFolder
// for every file with nothing to write, size 0 included), PackedInWindow for a
// window of `windowSize` bytes and TotalFileSize. Returns S_FALSE when the files
// with data need more folders than the header lists, the folders need other packed
// streams than it lists, or the files' sizes do not add up in 64 bits.
HRESULT FillDatabase(ArchiveDatabase& database, uint64_t windowSize);

// Copies item `index` and its times. `index` must be below FileList.size().
void GetFileRecord(const ArchiveDatabase& database, uint32_t index, ArchiveFile* file,
                   FileTimes* times);
