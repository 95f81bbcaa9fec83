// Small accessors of the parsed header.
#include "archive/archive_database.h"

#include "archive/archive_reader.h"

uint64_t ArchiveFolder::GetUnpackSize() const {
  // The result is the one out stream that no bind pair consumes.
  for (size_t i = UnpackSizes.size(); i-- > 0;) {
    bool bound = false;
    for (const BindPair& bp : BindPairs)
      if (bp.OutIndex == i) bound = true;
    if (!bound) return UnpackSizes[i];
  }
  return 0;
}

void ArchiveDatabase::Clear() { *this = ArchiveDatabase(); }

void GetFileRecord(const ArchiveDatabase& database, uint32_t index, ArchiveFile* file,
                   FileTimes* times) {
  if (file) *file = database.FileList[index];
  if (times) *times = index < database.Times.size() ? database.Times[index] : FileTimes();
}
