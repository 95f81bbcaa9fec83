// RemoveTree over FindFirstFileW, DeleteFileW and RemoveDirectoryW.
#include "tests/support/remove_tree.h"

#include <windows.h>

#include <vector>

// Lists the folder in full and closes the search before it deletes anything, then works from the
// bottom up: files, subfolders by recursion, and the folder itself.
void RemoveTree(const std::wstring& folder) {
  std::vector<std::wstring> folders, files;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      // Recursing into these two entries would never end.
      if (name == L"." || name == L"..") continue;
      ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? folders : files).push_back(folder + L"\\" + name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  for (const std::wstring& path : files) {
    // DeleteFileW refuses a read-only file.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
  for (const std::wstring& path : folders) RemoveTree(path);
  // This succeeds only on an empty folder, so it comes last.
  RemoveDirectoryW(folder.c_str());
}
