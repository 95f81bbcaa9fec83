// CFolderFileWriter: the output stream that cuts a folder's unpacked bytes into the
// files of its items, checking each file's CRC-32 and setting its stored times.
#pragma once
#include <cstdint>
#include <string>

#include "api/host_interfaces.h"
#include "archive/archive_database.h"
#include "base/exceptions.h"
#include "base/interfaces.h"
#include "io/crc_output_stream.h"
#include "io/file_closer.h"
#include "io/file_write_stream.h"
#include "io/free_space.h"

// The writer's table of operations: an output stream's, then a second write entry
// that older callers reach by its place in the table.
class IFolderOutputStream : public IOutputStream {
 public:
  virtual HRESULT WritePart(const void* data, uint32_t size, uint32_t* processedSize) = 0;

 protected:
  ~IFolderOutputStream() = default;
};

class CFolderFileWriter final : public CRefCounted<IFolderOutputStream>, public CThrowingNew {
 public:
  // The host's objects are borrowed and either may be null. `volumeQuery` answers
  // the free-space probes of the writer's budget; only tests replace it. Raises
  // CNewException.
  explicit CFolderFileWriter(IExtractionProgress* progress, IDiskSpaceHandler* diskSpaceHandler,
                             VolumeQueryFn volumeQuery = QuerySystemVolume,
                             void* volumeQueryContext = nullptr);

  // Aims the writer at a folder whose first item is `firstItemIndex`, closing a
  // file an earlier failure left open. `destinationFolder` and `database` are
  // borrowed until the next StartFolder or the last Release.
  void StartFolder(const wchar_t* destinationFolder, const ArchiveDatabase* database,
                   uint32_t firstItemIndex);
  // Hands the handle of each completed file (its CRC checked, its times set) to
  // `closer` instead of closing it; borrowed until the last Release; null: the
  // writer closes them itself.
  void SetFileCloser(CFileCloser* closer) { closer_ = closer; }
  // The item being written, or the next one to write; FileList.size() or more once
  // the last item is complete.
  uint32_t CurrentItemIndex() const { return itemIndex_; }

  // Answers IUnknown only.
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;

  // Writes the bytes into the current item's file and the ones after it, opening
  // each file at its first byte and completing it at its last. S_OK (all bytes
  // taken; `processedSize` written only then), E_ABORT (the host stopped, or space
  // is short and the host did not say go on), E_FAIL (a name with a ".." or a
  // device element or too long a path, a file that cannot be created, a CRC-32
  // mismatch), S_FALSE (bytes beyond the last item), or the status of a failed
  // file write.
  HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override;
  HRESULT WritePart(const void* data, uint32_t size, uint32_t* processedSize) override;

 private:
  ~CFolderFileWriter() override = default;  // the CRC stage's release closes a file still open

  HRESULT OpenCurrentFile();
  HRESULT CompleteCurrentFile();

  const wchar_t* destinationFolder_ = nullptr;
  std::wstring path_;  // the current item's path; its storage serves every item
  uint32_t itemIndex_ = 0;
  const ArchiveDatabase* database_ = nullptr;
  CFileWriteStream* currentFile_ = nullptr;  // not counted: the CRC stage holds it
  CCrcOutputStream crcStage_;
  uint64_t writtenToFile_ = 0;  // bytes of the open file; set to 0 where a file opens
  bool fileOpen_ = false;
  IExtractionProgress* progress_;
  IDiskSpaceHandler* diskSpaceHandler_;
  CFileCloser* closer_ = nullptr;
  CFreeSpaceBudget freeSpace_;  // one for the whole run: its count spans folders
};
