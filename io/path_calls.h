// The system calls that take an item's path, and the recorder through which tests
// see every path they are given.
#pragma once
#include <windows.h>

enum class PathCall { CreateFile, CreateFolder, OpenFolder };

// Sees each path before its call. Tests set one; the library never does.
using PathCallRecorder = void (*)(void* context, PathCall call, const wchar_t* path);
void SetPathCallRecorder(PathCallRecorder recorder, void* context);

// Creates `path` for writing (an existing file is truncated; others may read it
// meanwhile). INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileAtPath(const wchar_t* path);

// true when `path` is a folder afterwards: made now, or one already there.
bool CreateFolderAtPath(const wchar_t* path);

// Opens the folder `path` to set its times (FILE_FLAG_BACKUP_SEMANTICS).
// INVALID_HANDLE_VALUE on failure.
HANDLE OpenFolderAtPath(const wchar_t* path);
