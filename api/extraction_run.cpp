// ExtractAllFiles' work: the folder pass, the item pass and the folder loop.
#include "api/extraction_run.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "api/decode_progress.h"
#include "api/extraction_context.h"
#include "api/folder_chain.h"
#include "api/thread_count.h"
#include "archive/folder_decoder.h"
#include "io/file_write_stream.h"
#include "io/folder_file_writer.h"
#include "io/item_path.h"

namespace {

void CreateFolder(const wchar_t* folder) { CreateDirectoryW(folder, nullptr); }

// Makes the folder `path` names (it ends in a backslash, at `path[length - 1]`)
// when it is missing. Mostly it exists or only it is missing: one call; otherwise
// its whole chain, parents first.
void MakeParentFolder(wchar_t* path, size_t length) {
  path[length - 1] = 0;
  const bool there = CreateDirectoryW(path, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
  path[length - 1] = L'\\';
  if (!there) ForEachFolderOfPath(path, CreateFolder);
}

// The folder pass. A directory item's whole path is made, parents first; for every
// other item its parent folder is made, so that the files of an archive that stores
// no directory items (one made from a list of paths) can still be written. Every
// failure is ignored: the folder may exist, be a share root, or be impossible to
// make. Items of one folder often follow each other, so a parent equal to the
// previous one is passed over.
void CreateFolders(const wchar_t* destination, const ArchiveDatabase& db) {
  wchar_t path[kItemPathChars];
  wchar_t previous[kItemPathChars];
  previous[0] = 0;
  for (const ArchiveFile& item : db.FileList) {
    if (IsRefusedItemName(item.Name.c_str())) continue;
    // A path that does not fit leaves the item out; a directory's path keeps one
    // character for its final backslash.
    const size_t capacity = item.IsDirectory ? kItemPathChars - 1 : kItemPathChars;
    size_t length = 0;
    if (!JoinItemPath(path, capacity, destination, item.Name.c_str(), &length)) continue;
    if (item.IsDirectory) {
      path[length] = L'\\';
      path[length + 1] = 0;
      ForEachFolderOfPath(path, CreateFolder);
      continue;
    }
    while (length > 0 && path[length - 1] != L'\\') --length;
    if (length == 0) continue;
    path[length] = 0;
    if (std::wcscmp(path, previous) == 0) continue;
    std::memcpy(previous, path, (length + 1) * sizeof(wchar_t));
    MakeParentFolder(path, length);
  }
}

struct DataItems {
  uint64_t total = 0;       // sum of Size over the items with data
  int32_t first = -1;       // the first of them, -1 when there is none
};

// Creates every item without data as an empty file (truncating what is there),
// ignoring failures, and adds up the items with data. One stream serves them all:
// each Create closes the file before.
DataItems CreateEmptyItems(const wchar_t* destination, const ArchiveDatabase& db) {
  DataItems data;
  wchar_t path[kItemPathChars];
  CRef<CFileWriteStream> file(new CFileWriteStream());
  const uint32_t n = static_cast<uint32_t>(db.FileList.size());
  for (uint32_t i = 0; i < n; ++i) {
    const ArchiveFile& item = db.FileList[i];
    if (item.IsDirectory) continue;
    if (db.FileFolder[i] != ArchiveDatabase::NoFolder) {
      data.total += item.Size;
      if (data.first < 0) data.first = static_cast<int32_t>(i);
      continue;
    }
    if (IsRefusedItemName(item.Name.c_str())) continue;
    if (!JoinItemPath(path, kItemPathChars, destination, item.Name.c_str())) continue;
    file->Create(path);
  }
  return data;
}

// The folder loop: each folder once, in the order of its first item, into the
// writer. The tables come from FillDatabase; an index outside them ends the run
// as a failure instead of a read past their end.
int32_t DecodeFolders(ExtractionParams& params, CExtractionContext& context, int32_t firstItem,
                      CFolderFileWriter* writer, CDecodeProgress* progress, uint32_t threads) {
  const ArchiveDatabase& db = context.Database;
  const int32_t n = static_cast<int32_t>(db.FileList.size());
  HRESULT last = S_OK;
  for (int32_t current = firstItem; current < n;) {
    const uint32_t f = db.FileFolder[current];
    if (f >= db.FolderList.size() || f >= db.FolderFirstPacked.size() || f >= db.FolderFirstFile.size()) {
      return kExtractFailed;
    }
    const uint32_t p = db.FolderFirstPacked[f];
    if (p >= db.PackedOffsets.size() || p >= db.PackedSizes.size()) return kExtractFailed;
    const uint64_t start = db.PackedDataStart + db.PackedOffsets[p];

    writer->StartFolder(params.DestinationFolder, &db, db.FolderFirstFile[f]);
    {
      FolderDecoder decoder;
      last = decoder.DecodeFolder(context.SourceStream.Get(), start, &db.PackedSizes[p], db.FolderList[f],
                                  writer, progress, context.PasswordProvider.Get(), true, threads);
      if (last == E_ABORT) return kExtractStopped;
      current = static_cast<int32_t>(std::min<uint32_t>(writer->CurrentItemIndex(), static_cast<uint32_t>(n)));
    }
    // The writer did not get past this folder: its data failed or ended early.
    // No folder is decoded twice.
    if (current < n && db.FileFolder[current] == f) return kExtractFailed;
  }
  if (last != S_OK) return kExtractFailed;
  return kExtractDone;
}

}  // namespace

int32_t RunExtraction(ExtractionParams& params) {
  CExtractionContext* context = params.Context;
  if (context == nullptr) return kExtractFailed;
  const ArchiveDatabase& db = context->Database;
  // No tables: nothing was found (nothing to write), or the header was damaged.
  if (!db.Filled) return context->ArchiveFound ? kExtractFailed : kExtractDone;
  if (db.FileList.empty()) return kExtractDone;

  CreateFolders(params.DestinationFolder, db);
  const DataItems data = CreateEmptyItems(params.DestinationFolder, db);
  if (data.first < 0) return kExtractDone;

  IExtractionProgress* host = params.Progress;
  // Released in reverse order, whatever the outcome: the writer, then the progress.
  CRef<CDecodeProgress> progress(new CDecodeProgress(host));
  if (host != nullptr) host->SetTotal(data.total);
  const uint32_t threads = ThreadCountFromEnvironment();
  CRef<CFolderFileWriter> writer(new CFolderFileWriter(host, params.DiskSpaceHandler));

  const int32_t result = DecodeFolders(params, *context, data.first, writer.Get(), progress.Get(), threads);
  if (result == kExtractDone && host != nullptr) host->ReportCompleted(data.total);
  return result;
}
