// The output stream over one Win32 file.
#include "io/file_write_stream.h"

#include "io/file_pointer.h"
#include "io/path_calls.h"
#include "io/win32_status.h"

// Owns one file handle and turns the results of system writes, seeks and resizes into status
// codes. Create must succeed before the others have a file to act on, and it closes any earlier
// file first. Close, Detach or the destructor ends the ownership.
CFileWriteStream::~CFileWriteStream() { Close(); }

HRESULT CFileWriteStream::QueryInterface(const InterfaceId& iid, void** out) {
  if (iid != kIID_IUnknown && iid != kIID_ISeekableOutputStream) return E_NOINTERFACE;
  *out = static_cast<ISeekableOutputStream*>(this);
  AddRef();
  return S_OK;
}

HRESULT CFileWriteStream::Create(const wchar_t* path) {
  RETURN_IF_FAILED(Close());
  handle_ = CreateFileAtPath(path);
  return handle_ == INVALID_HANDLE_VALUE ? E_FAIL : S_OK;
}

HRESULT CFileWriteStream::Write(const void* data, uint32_t size, uint32_t* processedSize) {
  // A 5 MiB request writes 4 MiB at most, and processedSize tells the caller where to resume for
  // the rest.
  const DWORD chunk = size < kMaxFileWriteChunk ? size : kMaxFileWriteChunk;
  DWORD written = 0;
  const BOOL ok = WriteFile(handle_, data, chunk, &written, nullptr);
  const HRESULT status = ok ? S_OK : StatusFromLastError();
  if (processedSize) *processedSize = written;
  return status;
}

HRESULT CFileWriteStream::Seek(int64_t offset, uint32_t origin, uint64_t* newPosition) {
  static_assert(kSeekSet == FILE_BEGIN && kSeekCurrent == FILE_CURRENT && kSeekEnd == FILE_END,
                "seek origins are the system's move methods");
  if (origin > kSeekEnd) return STG_E_INVALIDFUNCTION;
  uint64_t position;
  if (!MoveFilePointer(handle_, static_cast<uint64_t>(offset), origin, &position))
    return StatusFromLastError();
  if (newPosition) *newPosition = position;
  return S_OK;
}

HRESULT CFileWriteStream::SetSize(uint64_t newSize) {
  uint64_t current, landed, restored;
  if (!MoveFilePointer(handle_, 0, FILE_CURRENT, &current)) return E_FAIL;
  // SetEndOfFile cuts or extends at the current pointer, so the pointer goes to newSize first and
  // back to the saved position afterwards.
  if (!MoveFilePointer(handle_, newSize, FILE_BEGIN, &landed) || landed != newSize) return E_FAIL;
  if (!SetEndOfFile(handle_)) return E_FAIL;
  if (!MoveFilePointer(handle_, current, FILE_BEGIN, &restored)) return E_FAIL;
  return S_OK;
}

HRESULT CFileWriteStream::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return S_OK;
  if (!CloseHandle(handle_)) return E_FAIL;
  // Cleared only after CloseHandle succeeds, so a failed close can be tried again.
  handle_ = INVALID_HANDLE_VALUE;
  return S_OK;
}
