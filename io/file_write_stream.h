// CFileWriteStream: the output stream over one Win32 file handle, which it owns.
#pragma once
#include <windows.h>

#include <cstdint>

#include "base/exceptions.h"
#include "base/interfaces.h"

// The most bytes one Write hands to WriteFile; callers loop for the rest.
constexpr uint32_t kMaxFileWriteChunk = 0x400000;

class CFileWriteStream final : public CRefCounted<ISeekableOutputStream>, public CThrowingNew {
 public:
  CFileWriteStream() = default;

  // IUnknown and ISeekableOutputStream give the stream itself.
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;

  // Closes any file held, then creates `path` for writing (an existing file is
  // truncated; others may read it meanwhile). E_FAIL when either step fails.
  HRESULT Create(const wchar_t* path);
  // One WriteFile of at most kMaxFileWriteChunk bytes. `processedSize` receives the
  // bytes written whether the call succeeds or not; a failure gives the status from
  // the last Win32 error.
  HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override;
  HRESULT Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) override;
  // Sets the file's end at `newSize` and keeps the position. E_FAIL on any failure.
  HRESULT SetSize(uint64_t newSize) override;
  // S_OK when no handle is held afterwards; when CloseHandle fails the handle stays
  // held and the result is E_FAIL.
  HRESULT Close();

  HANDLE Handle() const { return handle_; }
  // Gives the handle up to the caller, who closes it; the stream holds none after.
  HANDLE Detach() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  // Closes the handle; a failure to close is ignored.
  ~CFileWriteStream() override;

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};
