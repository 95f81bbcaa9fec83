// The record that crosses the library boundary; its layout is fixed to the byte.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "api/host_interfaces.h"

// Carries the host's inputs and callbacks to each export and keeps the archive's context between
// calls. OpenExtraction fills Context, and CloseExtraction or an ending CExportScope clears it.
struct CExtractionContext;

struct ExtractionParams {
  HANDLE FileHandle;
  uint32_t Unused;  // not read; aligns the next field to 8 bytes
  uint64_t ArchiveOffset;
  uint64_t ArchiveSize;
  // 260 two-byte characters take 520 bytes, so from offset 24 the array ends at 544, where
  // Password starts.
  wchar_t DestinationFolder[260];
  const wchar_t* Password;
  CExtractionContext* Context;
  IExtractionProgress* Progress;
  IDiskSpaceHandler* DiskSpaceHandler;
  IArchiveReadObserver* ReadObserver;
};

// These offsets hold only with 4-byte pointers and handles; a 64-bit build, or a field moved or
// resized, stops compiling here.
static_assert(offsetof(ExtractionParams, FileHandle) == 0, "FileHandle");
static_assert(offsetof(ExtractionParams, ArchiveOffset) == 8, "ArchiveOffset");
static_assert(offsetof(ExtractionParams, ArchiveSize) == 16, "ArchiveSize");
static_assert(offsetof(ExtractionParams, DestinationFolder) == 24, "DestinationFolder");
static_assert(offsetof(ExtractionParams, Password) == 544, "Password");
static_assert(offsetof(ExtractionParams, Context) == 548, "Context");
static_assert(offsetof(ExtractionParams, Progress) == 552, "Progress");
static_assert(offsetof(ExtractionParams, DiskSpaceHandler) == 556, "DiskSpaceHandler");
static_assert(offsetof(ExtractionParams, ReadObserver) == 560, "ReadObserver");
