// The folder file writer.
#include "io/folder_file_writer.h"

#include <windows.h>

#include "archive/archive_reader.h"
#include "io/item_path.h"
#include "io/stored_times.h"

CFolderFileWriter::CFolderFileWriter(IExtractionProgress* progress,
                                     IDiskSpaceHandler* diskSpaceHandler,
                                     VolumeQueryFn volumeQuery, void* volumeQueryContext)
    : progress_(progress),
      diskSpaceHandler_(diskSpaceHandler),
      freeSpace_(volumeQuery, volumeQueryContext) {}

void CFolderFileWriter::StartFolder(const wchar_t* destinationFolder,
                                    const ArchiveDatabase* database, uint32_t firstItemIndex) {
  destinationFolder_ = destinationFolder;
  database_ = database;
  itemIndex_ = firstItemIndex;
  fileOpen_ = false;
  crcStage_.SetStream(nullptr);
  currentFile_ = nullptr;
}

HRESULT CFolderFileWriter::QueryInterface(const InterfaceId& iid, void** out) {
  if (iid != kIID_IUnknown) return E_NOINTERFACE;
  *out = static_cast<IFolderOutputStream*>(this);
  AddRef();
  return S_OK;
}

HRESULT CFolderFileWriter::WritePart(const void* data, uint32_t size, uint32_t* processedSize) {
  return Write(data, size, processedSize);
}

HRESULT CFolderFileWriter::Write(const void* data, uint32_t size, uint32_t* processedSize) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  // Each pass hands one chunk straight to the file: the rest of the call's bytes,
  // or the rest of the current file when that comes first. The file stream takes
  // at most kMaxFileWriteChunk of it, so the host is asked before every piece of at
  // most that size, and before every file is opened.
  uint32_t done = 0;
  while (done != size) {
    if (progress_ && progress_->ShouldStop()) return E_ABORT;
    if (!fileOpen_) RETURN_IF_FAILED(OpenCurrentFile());
    const uint64_t remaining = database_->FileList[itemIndex_].Size - writtenToFile_;
    const uint32_t left = size - done;
    const bool endsFile = remaining <= left;
    const uint32_t chunk = endsFile ? static_cast<uint32_t>(remaining) : left;
    uint32_t accepted = 0;
    const HRESULT status = crcStage_.Write(bytes + done, chunk, &accepted);
    done += accepted;
    writtenToFile_ += accepted;
    RETURN_IF_FAILED(status);
    if (accepted == chunk) {
      if (endsFile) RETURN_IF_FAILED(CompleteCurrentFile());
    } else if (accepted == 0) {
      return E_FAIL;  // a file that takes nothing would spin this loop forever
    }
  }
  if (processedSize) *processedSize = size;
  return S_OK;
}

HRESULT CFolderFileWriter::OpenCurrentFile() {
  // Bytes past the last item: the folder holds more data than its items' sizes.
  if (!database_ || itemIndex_ >= database_->FileList.size()) return S_FALSE;
  const ArchiveFile& item = database_->FileList[itemIndex_];
  if (!freeSpace_.Admit(destinationFolder_, item.Size)) {
    if (!diskSpaceHandler_ || diskSpaceHandler_->OnLowDiskSpace(destinationFolder_, item.Size) == 0)
      return E_ABORT;
  }
  // A ".." element would leave the destination folder, a device name would send
  // the data elsewhere; a path longer than the system takes is refused the same
  // way rather than cut short.
  if (IsRefusedItemName(item.Name.c_str())) return E_FAIL;
  if (!JoinItemPath(destinationFolder_, item.Name.c_str(), &path_)) return E_FAIL;
  CRef<CFileWriteStream> stream(new CFileWriteStream());
  if (stream->Create(path_.c_str()) != S_OK) return E_FAIL;
  fileOpen_ = true;
  crcStage_.InitCrc();
  currentFile_ = stream.Get();
  crcStage_.SetStream(currentFile_);
  writtenToFile_ = 0;
  return S_OK;
}

HRESULT CFolderFileWriter::CompleteCurrentFile() {
  fileOpen_ = false;
  const std::vector<ArchiveFile>& items = database_->FileList;
  const ArchiveFile& item = items[itemIndex_];
  // On a mismatch the file keeps its bytes, stays open without its times, and the
  // index still names it.
  if (item.CrcPresent && item.Crc != crcStage_.GetCrc()) return E_FAIL;
  FileTimes times;
  GetFileRecord(*database_, itemIndex_, nullptr, &times);
  SetStoredTimes(currentFile_->Handle(), times);
  if (closer_ != nullptr) closer_->Close(currentFile_->Detach());
  crcStage_.SetStream(nullptr);  // the last reference: closes the file, unless the closer has it
  currentFile_ = nullptr;
  // Directories and empty items own no bytes of the folder.
  for (++itemIndex_; itemIndex_ < items.size(); ++itemIndex_) {
    if (!items[itemIndex_].IsDirectory && items[itemIndex_].Size != 0) break;
  }
  return S_OK;
}
