// Creating the folders of a path, parents first.
#pragma once
#include <cstddef>

// Calls `create(path)` for every folder of `path` below its root, parents first:
// `path` is cut short before each backslash after the root element in turn, and
// the backslash restored afterwards. The root is passed over: leading backslashes
// and question marks (so \\?\ and the \\ of a UNC path), then one element (the
// drive D: or the UNC server name) with the backslash after it.
//   D:\setup\a\     -> D:\setup, D:\setup\a
//   \\srv\share\a\  -> \\srv\share, \\srv\share\a
//   \\?\D:\x\       -> \\?\D:\x
// REQUIRES: `path` is NUL-terminated and ends in a backslash.
template <class CreateFn>
void ForEachFolderOfPath(wchar_t* path, CreateFn create) {
  size_t i = 0;
  while (path[i] == L'\\' || path[i] == L'?') ++i;
  if (path[i] == 0) return;
  ++i;  // the root element's first character, then the rest of it
  while (path[i] != 0 && path[i] != L'\\') ++i;
  if (path[i] == 0) return;
  for (++i; path[i] != 0; ++i) {
    if (path[i] != L'\\') continue;
    path[i] = 0;
    create(static_cast<const wchar_t*>(path));
    path[i] = L'\\';
  }
}
