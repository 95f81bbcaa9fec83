// Status codes of the HRESULT form, shared by every layer.
#pragma once
#include <cstdint>

#ifdef _WIN32
// winerror.h declares HRESULT as `long` (32 bits on this target); match it so the
// Win32 layer can include both headers.
typedef long HRESULT;
#else
typedef int32_t HRESULT;
#endif

#ifndef S_OK
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_ABORT ((HRESULT)0x80004004L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)
#endif
#ifndef STG_E_INVALIDFUNCTION
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001L)
#endif

// Returns from the enclosing function when `expr` yields anything but S_OK.
#define RETURN_IF_FAILED(expr)                 \
  do {                                         \
    const HRESULT status_ = (expr);            \
    if (status_ != S_OK) return status_;       \
  } while (0)
