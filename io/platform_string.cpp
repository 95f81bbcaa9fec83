// The platform string seam over OLE automation strings (BSTR), bound on first use.
#include <windows.h>
#include <oleauto.h>

#include "base/platform.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 wide characters");

namespace {

// OLEAUT32 is loaded only when a password is first asked for: loading it with the
// library, with the modules it brings, costs every host's start (under Wine 25 ms,
// most of a small process's start), and few archives are encrypted. It stays
// loaded for the rest of the process, which any string made by it may outlive.
struct OleStrings {
  decltype(&SysAllocString) alloc = nullptr;
  decltype(&SysFreeString) free = nullptr;
  decltype(&SysStringLen) length = nullptr;

  OleStrings() {
    // From the system folder by its full path: an installer often runs from a
    // folder of downloads, where a planted DLL of that name must not be found.
    wchar_t path[MAX_PATH + 16];
    const UINT folder = GetSystemDirectoryW(path, MAX_PATH);
    if (folder == 0 || folder >= MAX_PATH) return;
    lstrcpyW(path + folder, L"\\oleaut32.dll");
    const HMODULE module = LoadLibraryW(path);
    if (!module) return;
    Bind(module, "SysAllocString", &alloc);
    Bind(module, "SysFreeString", &free);
    Bind(module, "SysStringLen", &length);
    if (!alloc || !free || !length) alloc = nullptr;  // no string is ever made
  }

  template <class Fn>
  static void Bind(HMODULE module, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

const OleStrings& Ole() {
  static const OleStrings bound;
  return bound;
}

}  // namespace

BStr AllocPlatformString(const char16_t* text) {
  const OleStrings& ole = Ole();
  return ole.alloc ? reinterpret_cast<BStr>(ole.alloc(reinterpret_cast<const OLECHAR*>(text))) : nullptr;
}

// A string exists only once all three functions were bound.
void FreePlatformString(BStr s) {
  if (s) Ole().free(reinterpret_cast<BSTR>(s));
}

uint32_t PlatformStringLength(BStr s) { return s ? Ole().length(reinterpret_cast<BSTR>(s)) : 0; }
