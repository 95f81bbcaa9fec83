// Reading a 7z archive: finding the signature header, reading the header into an
// ArchiveDatabase and building the lookup tables.
#pragma once
#include <cstdint>

#include "archive/archive_database.h"
#include "base/interfaces.h"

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

 private:
  CRef<IInputStream> stream_;
  uint64_t archiveStart_ = 0;  // position of the signature header in the stream
  uint8_t startHeader_[32] = {};
};

// Builds PackedOffsets, FolderFirstPacked, FolderFirstFile and FileFolder. Returns
// S_FALSE when the files with data need more folders than the header lists.
HRESULT FillDatabase(ArchiveDatabase& database);

// Copies item `index` and its times. `index` must be below FileList.size().
void GetFileRecord(const ArchiveDatabase& database, uint32_t index, ArchiveFile* file,
                   FileTimes* times);
