// FillDatabase: the lookup tables that tie files, folders and packed streams together.
#include <limits>

#include "archive/archive_reader.h"

HRESULT FillDatabase(ArchiveDatabase& db, uint64_t windowSize) {
  db.Filled = false;
  db.PackedOffsets.clear();
  db.FolderFirstPacked.clear();
  db.FolderFirstFile.clear();
  db.FileFolder.clear();

  uint64_t offset = 0;
  db.PackedOffsets.reserve(db.PackedSizes.size());
  for (uint64_t size : db.PackedSizes) {
    db.PackedOffsets.push_back(offset);
    if (size > std::numeric_limits<uint64_t>::max() - offset) return S_FALSE;
    offset += size;
  }
  if (offset > std::numeric_limits<uint64_t>::max() - db.PackedDataStart) return S_FALSE;
  // The streams lie one after the other, so the ones that end inside the window
  // come first.
  db.PackedInWindow = 0;
  if (db.PackedDataStart <= windowSize) {
    const uint64_t room = windowSize - db.PackedDataStart;
    while (db.PackedInWindow < db.PackedSizes.size() &&
           db.PackedOffsets[db.PackedInWindow] + db.PackedSizes[db.PackedInWindow] <= room)
      ++db.PackedInWindow;
  }

  // Folders take the packed streams in order; together they must use them all.
  uint64_t packed = 0;
  db.FolderFirstPacked.reserve(db.FolderList.size());
  for (const ArchiveFolder& folder : db.FolderList) {
    db.FolderFirstPacked.push_back(static_cast<uint32_t>(packed));
    packed += folder.PackedStreams.size();
  }
  if (packed != db.PackedSizes.size()) return S_FALSE;

  // Files with data take the folders' substreams in order. A file with nothing to
  // write (no stream, or a stream of 0 bytes) is outside all folders (NoFolder), also
  // when it sits among the files of one folder: it is then created as an empty item
  // up front, where the writer, which passes over items of size 0 once a file is
  // complete, would never open it.
  const size_t numFolders = db.FolderList.size();
  db.FolderFirstFile.assign(numFolders, static_cast<uint32_t>(db.FileList.size()));
  db.FileFolder.assign(db.FileList.size(), ArchiveDatabase::NoFolder);
  size_t folder = 0;
  uint32_t indexInFolder = 0;
  // The folder's first file of size above 0 is still to come: until then its first
  // file is the first one with a stream. The writer starts at it either way, since
  // files of size 0 take none of the folder's bytes.
  bool firstPending = false;
  db.TotalFileSize = 0;
  for (size_t i = 0; i < db.FileList.size(); ++i) {
    if (!db.FileList[i].HasData) continue;
    // Sizes that do not add up in 64 bits cannot all be unpacked.
    if (db.FileList[i].Size > std::numeric_limits<uint64_t>::max() - db.TotalFileSize) return S_FALSE;
    db.TotalFileSize += db.FileList[i].Size;
    if (indexInFolder == 0) {
      // Folders holding no stream own no file; they start where the next one does.
      for (; folder < numFolders && db.FolderList[folder].NumUnpackStreams == 0; ++folder)
        db.FolderFirstFile[folder] = static_cast<uint32_t>(i);
      if (folder == numFolders) return S_FALSE;
      db.FolderFirstFile[folder] = static_cast<uint32_t>(i);
      firstPending = true;
    }
    if (db.FileList[i].Size != 0) {
      db.FileFolder[i] = static_cast<uint32_t>(folder);
      if (firstPending) db.FolderFirstFile[folder] = static_cast<uint32_t>(i);
      firstPending = false;
    }
    if (++indexInFolder == db.FolderList[folder].NumUnpackStreams) {
      ++folder;
      indexInFolder = 0;
    }
  }
  db.Filled = true;
  return S_OK;
}
