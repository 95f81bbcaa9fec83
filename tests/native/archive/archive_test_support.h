// Test doubles and helpers of the archive tests: an in-memory archive stream that
// logs its calls, output and password doubles, and a whole-archive decode helper.
#pragma once
#include <dirent.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <new>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "archive/archive_database.h"
#include "archive/archive_reader.h"
#include "archive/folder_decoder.h"
#include "archive/folders_ahead.h"
#include "base/exceptions.h"
#include "base/interfaces.h"

namespace archive_test {

using Bytes = std::vector<uint8_t>;

// An archive held in memory. Offers IStreamLength unless told not to; can fail
// reads past a given position, and counts seeks and reads.
class CMemoryInStream final : public CRefCounted<IInputStream, IStreamLength> {
 public:
  explicit CMemoryInStream(Bytes data, bool offerLength = true)
      : data_(std::move(data)), offerLength_(offerLength) {}

  HRESULT QueryInterface(const InterfaceId& iid, void** out) override {
    if (iid == kIID_IUnknown || iid == kIID_IInputStream) {
      *out = static_cast<IInputStream*>(this);
    } else if (iid == kIID_IStreamLength && offerLength_) {
      *out = static_cast<IStreamLength*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  HRESULT Read(void* data, uint32_t size, uint32_t* processed) override {
    ++reads;
    Log('R', position_);
    if (throwOnRead) throw CNewException();
    if (processed) *processed = 0;
    if (position_ >= failReadsFrom) return readFailure;
    const uint64_t left = position_ < data_.size() ? data_.size() - position_ : 0;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(std::min(size, maxRead), left));
    if (n) std::memcpy(data, data_.data() + position_, n);
    position_ += n;
    bytesRead += n;
    if (processed) *processed = n;
    return S_OK;
  }
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override {
    ++seeks;
    Log('S', static_cast<uint64_t>(offset));
    int64_t base = origin == kSeekSet ? 0 : origin == kSeekCurrent ? static_cast<int64_t>(position_)
                                                                   : static_cast<int64_t>(data_.size());
    if (origin > kSeekEnd) return STG_E_INVALIDFUNCTION;
    if (base + offset < 0) return E_INVALIDARG;
    position_ = static_cast<uint64_t>(base + offset);
    if (newPosition) *newPosition = position_;
    return S_OK;
  }
  HRESULT GetSize(uint64_t* size) override {
    *size = data_.size();
    return S_OK;
  }

  uint32_t maxRead = 0xFFFFFFFF;         // largest count one Read returns
  uint64_t failReadsFrom = UINT64_MAX;   // reads at or after this position fail
  HRESULT readFailure = E_FAIL;
  bool throwOnRead = false;
  std::atomic<uint64_t> reads{0}, seeks{0}, bytesRead{0};
  // Seeks ('S', offset) and reads ('R', position), in order, when `logCalls` is set.
  bool logCalls = false;
  std::vector<std::pair<char, uint64_t>> calls;

 private:
  void Log(char kind, uint64_t value) {
    if (!logCalls) return;
    std::lock_guard<std::mutex> hold(logLock_);
    calls.emplace_back(kind, value);
  }
  std::mutex logLock_;
  Bytes data_;
  bool offerLength_;
  uint64_t position_ = 0;
};

// Collects the output; can accept at most `maxAccept` bytes per Write, return a
// status after `failAfter` bytes, or accept nothing.
class CCollectingOutStream final : public CRefCounted<IOutputStream> {
 public:
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override {
    if (iid != kIID_IUnknown && iid != kIID_IOutputStream) return E_NOINTERFACE;
    *out = static_cast<IOutputStream*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT Write(const void* data, uint32_t size, uint32_t* processed) override {
    ++writes;
    if (throwOnWrite) throw std::bad_alloc();
    if (processed) *processed = 0;
    if (bytes.size() >= failAfter) return failure;
    const uint32_t n = std::min(size, maxAccept);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + n);
    if (processed) *processed = n;
    return S_OK;
  }

  Bytes bytes;
  uint32_t maxAccept = 0xFFFFFFFF;
  uint64_t failAfter = UINT64_MAX;
  HRESULT failure = E_ABORT;
  bool throwOnWrite = false;
  int writes = 0;
};

class CRecordingProgress final : public CRefCounted<IProgressSink> {
 public:
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override {
    if (iid != kIID_IUnknown && iid != kIID_IProgressSink) return E_NOINTERFACE;
    *out = static_cast<IProgressSink*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT ReportProgress(const uint64_t* packed, const uint64_t* unpacked) override {
    if (unpacked) unpackedReports.push_back(*unpacked);
    if (packed) lastPacked = *packed;
    return unpacked && *unpacked >= abortAt ? E_ABORT : S_OK;
  }
  std::vector<uint64_t> unpackedReports;
  uint64_t lastPacked = 0;
  uint64_t abortAt = UINT64_MAX;
};

// Answers GetPassword with a fixed text, or fails with `failure`.
class CFixedPassword final : public CRefCounted<IPasswordSource> {
 public:
  explicit CFixedPassword(std::u16string text, HRESULT failure = S_OK)
      : text_(std::move(text)), failure_(failure) {}
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override {
    if (iid != kIID_IUnknown) return E_NOINTERFACE;
    *out = static_cast<IPasswordSource*>(this);
    AddRef();
    return S_OK;
  }
  HRESULT GetPassword(BStr* password) override {
    ++calls;
    if (failure_ != S_OK) return failure_;
    if (password) *password = AllocPlatformString(text_.c_str());
    return S_OK;
  }
  int calls = 0;

 private:
  std::u16string text_;
  HRESULT failure_;
};

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ARCHIVE_TEST_TSAN 1
#endif
#endif

// Threads of this process (Linux), to show that a folder leaves none behind.
inline size_t ThreadCount() {
#ifdef ARCHIVE_TEST_TSAN
  // ThreadSanitizer starts a thread of its own with the process's second one and
  // keeps it: have it there before the first count, so that counts compare.
  static const bool runtimeThreadStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)runtimeThreadStarted;
#endif
  size_t n = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* e = readdir(dir)) n += e->d_name[0] != '.';
    closedir(dir);
  }
  return n;
}

// The thread count once it has dropped to `expected`: a joined thread can stay
// listed for a moment after its join returns. Gives up (returning the count seen)
// after a generous number of polls.
inline size_t ThreadCountSettled(size_t expected) {
  size_t n = ThreadCount();
  for (int i = 0; i < 2000 && n > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    n = ThreadCount();
  }
  return n;
}

// An opened and read archive.
struct OpenedArchive {
  CRef<CMemoryInStream> stream;
  CArchiveReader reader;
  ArchiveDatabase db;
  HRESULT openStatus = E_FAIL, readStatus = E_FAIL, fillStatus = E_FAIL;
};

// Opens `bytes` (1 MiB search limit), reads the header and fills the tables, stopping
// at the first failure.
inline void OpenArchiveBytes(OpenedArchive& a, const Bytes& bytes, IPasswordSource* password = nullptr,
                             bool offerLength = true) {
  a.stream = new CMemoryInStream(bytes, offerLength);
  a.openStatus = a.reader.OpenArchive(a.stream.Get(), 1u << 20);
  if (a.openStatus != S_OK) return;
  a.readStatus = a.reader.ReadDatabase(a.db, password);
  if (a.readStatus != S_OK) return;
  a.fillStatus = FillDatabase(a.db, bytes.size());
}

// Decodes folder `f` of an opened archive into `out`.
inline HRESULT DecodeFolderOf(OpenedArchive& a, size_t f, IOutputStream* out,
                              IPasswordSource* password = nullptr, IProgressSink* progress = nullptr) {
  const uint32_t p = a.db.FolderFirstPacked[f];
  FolderDecoder decoder;
  return decoder.DecodeFolder(a.stream.Get(), a.db.PackedDataStart + a.db.PackedOffsets[p],
                              a.db.PackedSizes.data() + p, a.db.FolderList[f], out, progress,
                              password, true, 1);
}

// How CFoldersAhead starts folder `f` of an opened archive, as the extraction does:
// decoded on the handoff under the folders' one read lock, its methods offered the
// threads given. No password.
inline CFoldersAhead::StartFn FolderStarter(OpenedArchive& a) {
  return [&a](uint32_t f, uint32_t threads, bool beside, std::mutex& readLock, COutputHandoff& handoff,
              HRESULT* started) {
    *started = handoff.Start(
        [&a, &readLock, f, threads](IOutputStream* out) {
          const uint32_t p = a.db.FolderFirstPacked[f];
          FolderDecoder decoder(readLock);
          return decoder.DecodeFolder(a.stream.Get(), a.db.PackedDataStart + a.db.PackedOffsets[p],
                                      a.db.PackedSizes.data() + p, a.db.FolderList[f], out, nullptr, nullptr, true,
                                      threads);
        },
        beside);
    return true;
  };
}

// Every file's bytes, in FileList order (empty for files without data), plus each
// folder's status. Files of a folder that failed stay empty.
struct ExtractedFiles {
  std::vector<Bytes> contents;
  std::vector<HRESULT> folderStatus;
};

inline ExtractedFiles ExtractAll(OpenedArchive& a, IPasswordSource* password = nullptr) {
  ExtractedFiles result;
  result.contents.resize(a.db.FileList.size());
  for (size_t f = 0; f < a.db.FolderList.size(); ++f) {
    CRef<CCollectingOutStream> out(new CCollectingOutStream());
    const HRESULT status = DecodeFolderOf(a, f, out.Get(), password);
    result.folderStatus.push_back(status);
    if (status != S_OK) continue;
    uint64_t pos = 0;
    for (size_t i = 0; i < a.db.FileList.size(); ++i) {
      if (a.db.FileFolder[i] != f) continue;
      const uint64_t size = a.db.FileList[i].Size;
      if (pos + size > out->bytes.size()) break;
      result.contents[i].assign(out->bytes.begin() + pos, out->bytes.begin() + pos + size);
      pos += size;
    }
  }
  return result;
}

}  // namespace archive_test
