// The status code made from the calling thread's last Win32 error.
#pragma once
#include <windows.h>

#include "base/status.h"

// 0 gives E_FAIL (the failing call left no reason); a positive error becomes its
// 0x8007xxxx form; a value that already reads as a failure status is kept.
inline HRESULT StatusFromLastError() {
  const DWORD error = GetLastError();
  if (error == 0) return E_FAIL;
  if (static_cast<int32_t>(error) < 0) return static_cast<HRESULT>(error);
  return static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}
