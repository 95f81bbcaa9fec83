// The scratch folder: a name no other folder has, and RemoveTree at the end.
#include "tests/support/temp_dir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/remove_tree.h"

namespace rig {

TempDir::TempDir() {
  static LONG counter = 0;
  wchar_t base[MAX_PATH];
  const DWORD n = GetTempPathW(MAX_PATH, base);
  std::wstring root(base, n);
  if (!root.empty() && root.back() == L'\\') root.pop_back();
  for (;;) {
    path_ = root + L"\\decoder-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(InterlockedIncrement(&counter));
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot create a temporary folder";
      break;
    }
  }
}

TempDir::~TempDir() { RemoveTree(path_); }

}  // namespace rig
