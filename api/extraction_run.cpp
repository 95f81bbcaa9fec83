// ExtractAllFiles' work: the folder pass, the item pass and the folder loop.
#include "api/extraction_run.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "api/decode_progress.h"
#include "api/extraction_context.h"
#include "api/folder_chain.h"
#include "api/thread_count.h"
#include "archive/archive_reader.h"
#include "archive/folder_decoder.h"
#include "archive/folder_memory.h"
#include "archive/folders_ahead.h"
#include "archive/output_handoff.h"
#include "crypto/limited_password_source.h"
#include "io/crc_output_stream.h"
#include "io/file_closer.h"
#include "io/file_write_stream.h"
#include "io/folder_file_writer.h"
#include "io/item_path.h"
#include "io/path_calls.h"
#include "io/stored_times.h"

namespace {

// The passes ask the host whether to stop once per this many items: an archive of
// tens of thousands of small items spends long in them.
constexpr uint32_t kItemsPerStopQuestion = 256;

// Calls visit(index, item) for every item in turn, asking the host whether to stop
// once per kItemsPerStopQuestion items; false when it said stop.
template <class Visit>
bool VisitItems(const ArchiveDatabase& db, IExtractionProgress* host, Visit visit) {
  const uint32_t n = static_cast<uint32_t>(db.FileList.size());
  for (uint32_t i = 0; i < n; ++i) {
    if (host != nullptr && i % kItemsPerStopQuestion == kItemsPerStopQuestion - 1 && host->ShouldStop()) return false;
    visit(i, db.FileList[i]);
  }
  return true;
}

// What the folder pass and the item pass leave for the rest of the run.
struct ItemPasses {
  bool stopped = false;  // the host asked to stop
  bool failed = false;   // an item without data is not on disk
  std::vector<uint32_t> folders;  // the directory items made, for their times
};

// Makes the folder `path` names (it ends in a backslash). Mostly its parent exists:
// one call; otherwise its whole chain, parents first, whose last call is the
// folder itself. true when it is a folder afterwards.
bool MakeFolder(std::wstring& path) {
  path.back() = 0;
  const bool made = CreateFolderAtPath(path.c_str());
  path.back() = L'\\';
  if (made) return true;
  bool last = false;
  ForEachFolderOfPath(&path[0], [&last](const wchar_t* folder) { last = CreateFolderAtPath(folder); });
  return last;
}

// The folder pass. A directory item's folder is made (with its parents when they
// are missing); one that is not a folder afterwards fails the run. For every other
// item its parent folder is made, so that the files of an archive that stores no
// directory items (one made from a list of paths) can still be written; a failure
// there shows when the file is created. Items of one folder often follow each
// other, so a parent equal to the previous one is passed over.
void CreateFolders(const wchar_t* destination, const ArchiveDatabase& db, IExtractionProgress* host,
                   ItemPasses& passes) {
  std::wstring path, previous;
  passes.stopped = !VisitItems(db, host, [&](uint32_t i, const ArchiveFile& item) {
    // A refused name, or a path longer than the system takes, leaves the item out.
    if (IsRefusedItemName(item.Name.c_str()) || !JoinItemPath(destination, item.Name.c_str(), &path)) return;
    if (item.IsDirectory) {
      path += L'\\';
      if (MakeFolder(path)) {
        passes.folders.push_back(i);
      } else {
        passes.failed = true;
      }
      return;
    }
    const size_t parentEnd = path.rfind(L'\\');
    if (parentEnd == std::wstring::npos) return;
    path.resize(parentEnd + 1);
    if (path == previous) return;
    previous = path;
    MakeFolder(path);
  });
}

// The item pass: creates every item without data as an empty file (truncating what
// is there) with its stored times. An empty item that cannot be created fails the
// run; the pass goes on. One stream serves them all: each Create closes the file
// before.
void CreateEmptyItems(const wchar_t* destination, const ArchiveDatabase& db, IExtractionProgress* host,
                      ItemPasses& passes) {
  std::wstring path;
  CRef<CFileWriteStream> file(new CFileWriteStream());
  passes.stopped = !VisitItems(db, host, [&](uint32_t i, const ArchiveFile& item) {
    if (item.IsDirectory || db.FileFolder[i] != ArchiveDatabase::NoFolder) return;
    if (IsRefusedItemName(item.Name.c_str()) || !JoinItemPath(destination, item.Name.c_str(), &path)) return;
    if (file->Create(path.c_str()) != S_OK) {
      passes.failed = true;
      return;
    }
    FileTimes times;
    GetFileRecord(db, i, nullptr, &times);
    SetStoredTimes(file->Handle(), times);
  });
}

// Gives the directory items made their stored times, deepest first, once nothing
// more is written below them (a new entry would move a folder's last-write time).
void SetFolderTimes(const wchar_t* destination, const ArchiveDatabase& db, const std::vector<uint32_t>& folders) {
  std::vector<std::pair<size_t, uint32_t>> byDepth;  // (separators in the name, item)
  byDepth.reserve(folders.size());
  for (const uint32_t i : folders) {
    const std::u16string& name = db.FileList[i].Name;
    byDepth.emplace_back(static_cast<size_t>(std::count_if(name.begin(), name.end(),
                                                           [](char16_t c) { return c == u'/' || c == u'\\'; })),
                         i);
  }
  std::stable_sort(byDepth.begin(), byDepth.end(),
                   [](const std::pair<size_t, uint32_t>& a, const std::pair<size_t, uint32_t>& b) {
                     return a.first > b.first;
                   });
  std::wstring path;
  for (const auto& folder : byDepth) {
    if (!JoinItemPath(destination, db.FileList[folder.second].Name.c_str(), &path)) continue;
    FileTimes times;
    GetFileRecord(db, folder.second, nullptr, &times);
    SetStoredFolderTimes(path.c_str(), times);
  }
}

// The first item with data, -1 when there is none.
int32_t FirstItemWithData(const ArchiveDatabase& db) {
  for (size_t i = 0; i < db.FileList.size(); ++i) {
    if (!db.FileList[i].IsDirectory && db.FileFolder[i] != ArchiveDatabase::NoFolder) return static_cast<int32_t>(i);
  }
  return -1;
}

// The folders in the order the folder loop meets them: that of their first items.
std::vector<uint32_t> FolderOrder(const ArchiveDatabase& db, int32_t firstItem) {
  std::vector<uint32_t> order;
  for (size_t i = firstItem < 0 ? db.FileList.size() : static_cast<size_t>(firstItem); i < db.FileList.size(); ++i) {
    const uint32_t f = db.FileFolder[i];
    if (f != ArchiveDatabase::NoFolder && (order.empty() || order.back() != f)) order.push_back(f);
  }
  return order;
}

// Starts decoding folder f on `handoff`, its methods offered `threads`, beside
// the writer when `beside` and the folder has decoding to do, reading under
// `readLock`. The tables come from FillDatabase; an index outside them, or packed
// streams that reach past the window (they would be read from the host's bytes),
// give false instead of a read past their end.
bool StartFolder(CExtractionContext& context, uint32_t f, uint32_t threads, bool beside, std::mutex& readLock,
                 COutputHandoff& handoff, HRESULT* started) {
  const ArchiveDatabase& db = context.Database;
  if (f >= db.FolderList.size() || f >= db.FolderFirstPacked.size() || f >= db.FolderFirstFile.size()) return false;
  const uint32_t p = db.FolderFirstPacked[f];
  if (p >= db.PackedOffsets.size() || p >= db.PackedSizes.size()) return false;
  if (p + db.FolderList[f].PackedStreams.size() > db.PackedInWindow) return false;
  const uint64_t start = db.PackedDataStart + db.PackedOffsets[p];
  // A folder takes the password once: a second AES coder in it (which no real
  // archive has) is refused before any key of the folder is derived. Made here:
  // the decoder may run on a worker, where nothing may throw.
  CRef<CLimitedPasswordSource> password(new CLimitedPasswordSource(context.PasswordProvider.Get(), 1));
  *started = handoff.Start(
      [&context, &db, &readLock, f, p, start, threads, password](IOutputStream* out) {
        FolderDecoder decoder(readLock);
        return decoder.DecodeFolder(context.SourceStream.Get(), start, &db.PackedSizes[p], db.FolderList[f], out,
                                    nullptr, password.Get(), true, threads);
      },
      beside && FolderDecodes(db.FolderList[f]));
  return true;
}

// The folder loop: each folder once, in the order of its first item, into the
// writer; `folders` has the first ones started already. The writer takes each
// folder's output on this thread, and the progress counts what it took. A folder
// decoded ahead keeps its status for its turn: the folders before it complete
// first, as they would with one thread.
int32_t DecodeFolders(ExtractionParams& params, CExtractionContext& context, int32_t firstItem,
                      CFoldersAhead& folders, CFolderFileWriter* writer, CDecodeProgress* progress) {
  const ArchiveDatabase& db = context.Database;
  const int32_t n = static_cast<int32_t>(db.FileList.size());
  // A folder CRC that stands for several files is checked over the folder's output
  // on its way to the writer; a folder of one file has it as the file's own CRC,
  // which the writer checks.
  CRef<CCrcOutputStream> folderCrc(new CCrcOutputStream());
  folderCrc->SetStream(writer);
  HRESULT last = S_OK;
  for (int32_t current = firstItem; current < n;) {
    const uint32_t f = db.FileFolder[current];
    HRESULT started = E_FAIL;
    COutputHandoff* handoff = folders.Take(f, &started);
    if (handoff == nullptr || started != S_OK) return kExtractFailed;

    const ArchiveFolder& folder = db.FolderList[f];
    const bool checkCrc = folder.UnpackCrcPresent && folder.NumUnpackStreams > 1;
    folderCrc->InitCrc();
    writer->StartFolder(params.DestinationFolder, &db, db.FolderFirstFile[f]);
    last = handoff->Deliver(checkCrc ? static_cast<IOutputStream*>(folderCrc.Get()) : writer, progress);
    if (last == E_ABORT) return kExtractStopped;
    current = static_cast<int32_t>(std::min<uint32_t>(writer->CurrentItemIndex(), static_cast<uint32_t>(n)));
    // The writer did not get past this folder: its data failed or ended early.
    // No folder is decoded twice.
    if (current < n && db.FileFolder[current] == f) return kExtractFailed;
    if (checkCrc && (last != S_OK || folderCrc->GetCrc() != folder.UnpackCrc)) return kExtractFailed;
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

  IExtractionProgress* host = params.Progress;
  const uint32_t threads = ThreadCountFromEnvironment();
  const int32_t firstItem = FirstItemWithData(db);
  // The first folders decode while the passes make the folders and empty files:
  // workers, when there are some, fill the handoffs' blocks meanwhile. The writer
  // starts after the passes. The folders stop their workers on every way out.
  CFoldersAhead folders(
      FolderOrder(db, firstItem), threads,
      [context](uint32_t f, uint32_t folderThreads, bool beside, std::mutex& readLock, COutputHandoff& handoff,
                HRESULT* started) {
        return StartFolder(*context, f, folderThreads, beside, readLock, handoff, started);
      },
      [&db](uint32_t f) { return f < db.FolderList.size() ? FolderMemory(db.FolderList[f]) : 0; });
  folders.StartAhead();

  ItemPasses passes;
  CreateFolders(params.DestinationFolder, db, host, passes);
  if (!passes.stopped) CreateEmptyItems(params.DestinationFolder, db, host, passes);

  // Beside the writer, completed files are closed on a thread of their own; all
  // of them before the folders get their times and the run returns.
  CFileCloser closer;
  int32_t result = kExtractDone;
  if (passes.stopped) {
    result = kExtractStopped;
  } else if (firstItem >= 0) {
    // Released in reverse order, whatever the outcome: the writer, then the progress.
    CRef<CDecodeProgress> progress(new CDecodeProgress(host));
    if (host != nullptr) host->SetTotal(db.TotalFileSize);
    CRef<CFolderFileWriter> writer(new CFolderFileWriter(host, params.DiskSpaceHandler));
    if (threads >= 2) writer->SetFileCloser(&closer);
    result = DecodeFolders(params, *context, firstItem, folders, writer.Get(), progress.Get());
  }
  folders.Cancel();
  closer.Finish();
  if (result == kExtractDone && passes.failed) result = kExtractFailed;
  if (result == kExtractDone && firstItem >= 0 && host != nullptr) host->ReportCompleted(db.TotalFileSize);
  SetFolderTimes(params.DestinationFolder, db, passes.folders);
  return result;
}
