// The platform string seam over OLE automation strings (BSTR).
#include <windows.h>
#include <oleauto.h>

#include "base/platform.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide characters");

BStr AllocPlatformString(const char16_t* text) {
  return reinterpret_cast<BStr>(SysAllocString(reinterpret_cast<const OLECHAR*>(text)));
}

void FreePlatformString(BStr s) { SysFreeString(reinterpret_cast<BSTR>(s)); }

uint32_t PlatformStringLength(BStr s) { return SysStringLen(reinterpret_cast<BSTR>(s)); }
