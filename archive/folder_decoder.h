// Decodes one folder of an archive: builds its coder graph from the method table
// and writes the folder's unpacked bytes, in order, into an output stream.
#pragma once
#include <cstdint>
#include <mutex>

#include "archive/archive_database.h"
#include "base/interfaces.h"

class FolderDecoder {
 public:
  FolderDecoder() = default;
  // Reads the archive under `readLock`, which decoders of other folders reading
  // the same stream at once share; borrowed for the decoder's life.
  explicit FolderDecoder(std::mutex& readLock) : readLock_(&readLock) {}
  FolderDecoder(const FolderDecoder&) = delete;
  FolderDecoder& operator=(const FolderDecoder&) = delete;

  // `start`: window position of the folder's first packed stream; `packedSizes`:
  // the sizes of its packed streams, in order. `progress` and `passwordSource` may
  // be null. The thread flag and count are offered to methods that take them.
  // Results: S_OK; S_FALSE for corrupt data, properties a method refuses, or a coder
  // giving more or fewer bytes than it declares; E_NOTIMPL for an unknown method, a
  // coder whose in-stream count is not its method's, or a graph that fails
  // BuildFolderGraph (which the header reader refuses already); E_OUTOFMEMORY;
  // E_FAIL for an encrypted folder without a password, or a Write that takes
  // nothing; a stream's status; E_ABORT from Write or ReportProgress wins over every
  // other result.
  // The folder's own CRC is not checked here: ReadDatabase checks it for an encoded
  // header; for a data folder the writer checks each file's CRC as the file
  // completes, which pins a mismatch to its file, and the extraction's folder loop
  // checks a folder CRC that stands for several files over the output on its way.
  HRESULT DecodeFolder(IInputStream* archive, uint64_t start, const uint64_t* packedSizes,
                       const ArchiveFolder& folder, IOutputStream* out, IProgressSink* progress,
                       IPasswordSource* passwordSource, bool multiThread, uint32_t numThreads);

 private:
  std::mutex ownLock_;
  std::mutex* readLock_ = &ownLock_;  // serialises seek+read pairs on the archive stream
};
