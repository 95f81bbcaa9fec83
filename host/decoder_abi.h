// Decoder.dll's boundary as a separately built host declares it: the record with
// its fixed byte offsets, the three callback interfaces in slot order, the export
// types and ordinals. Deliberately independent of the library's own headers.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace host_abi {

// Called by slot (thiscall virtuals). Slots 1 to 7 are the host's own and are
// never called by the library.
class IExtractionProgress {
 public:
  virtual void Reserved1() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual void Reserved7() = 0;
  virtual void SetTotal(uint64_t totalBytes) = 0;
  // The answers are bools: the library reads only the low 8 bits of EAX (non-zero
  // = stop), so a host may leave anything in the rest of the register.
  virtual uint32_t ReportCompleted(uint64_t bytes) = 0;
  virtual uint32_t ShouldStop() = 0;

 protected:
  ~IExtractionProgress() = default;
};

class IDiskSpaceHandler {
 public:
  // `folder` is the record's DestinationFolder. The whole 32-bit answer counts:
  // 0 stops the extraction, anything else writes the file anyway.
  virtual int32_t OnLowDiskSpace(const wchar_t* folder, uint64_t bytesNeeded) = 0;

 protected:
  ~IDiskSpaceHandler() = default;
};

class IArchiveReadObserver {
 public:
  virtual void OnRead(const void* data, uint32_t count) = 0;
  // The new position within the archive window, low 32 bits.
  virtual void OnSeek(uint32_t newPositionLow) = 0;
  virtual void OnStart() = 0;

 protected:
  ~IArchiveReadObserver() = default;
};

constexpr size_t kDestinationChars = 260;  // including the terminating NUL

struct ExtractionParams {
  HANDLE FileHandle;
  uint32_t Unused;
  uint64_t ArchiveOffset;
  uint64_t ArchiveSize;
  wchar_t DestinationFolder[kDestinationChars];
  const wchar_t* Password;
  void* Context;  // the library's; the host only hands it back
  IExtractionProgress* Progress;
  IDiskSpaceHandler* DiskSpaceHandler;
  IArchiveReadObserver* ReadObserver;
};

static_assert(sizeof(void*) == 4 && sizeof(HANDLE) == 4, "a 32-bit host");
static_assert(offsetof(ExtractionParams, FileHandle) == 0, "FileHandle");
static_assert(offsetof(ExtractionParams, ArchiveOffset) == 8, "ArchiveOffset");
static_assert(offsetof(ExtractionParams, ArchiveSize) == 16, "ArchiveSize");
static_assert(offsetof(ExtractionParams, DestinationFolder) == 24, "DestinationFolder");
static_assert(offsetof(ExtractionParams, Password) == 544, "Password");
static_assert(offsetof(ExtractionParams, Context) == 548, "Context");
static_assert(offsetof(ExtractionParams, Progress) == 552, "Progress");
static_assert(offsetof(ExtractionParams, DiskSpaceHandler) == 556, "DiskSpaceHandler");
static_assert(offsetof(ExtractionParams, ReadObserver) == 560, "ReadObserver");

// The exports: stdcall, one argument, the callee pops it.
using InitExtractionFn = int32_t(__stdcall*)(ExtractionParams*);
using GetTotalFilesSizeFn = uint64_t(__stdcall*)(ExtractionParams*);
using ExtractAllFilesFn = int32_t(__stdcall*)(ExtractionParams*);
using EndExtractionFn = int32_t(__stdcall*)(ExtractionParams*);

enum ExportOrdinal : WORD {
  kOrdinalEndExtraction = 1,
  kOrdinalExtractAllFiles = 2,
  kOrdinalGetTotalFilesSize = 3,
  kOrdinalInitExtraction = 4,
};

// InitExtraction results.
enum : int32_t { kInitOk = 0, kInitNoArchive = 1, kInitBadHeader = 2 };
// ExtractAllFiles results.
enum : int32_t { kExtractOk = 0, kExtractFailed = 3, kExtractStopped = 5 };

}  // namespace host_abi
