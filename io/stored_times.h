// Setting an item's stored times on the file or folder made for it.
#pragma once
#include <windows.h>

#include "archive/archive_database.h"

// Sets the times present in `times` on the open `handle`; absent ones stay as the
// system gives them. A failure is ignored: the item's bytes are what counts.
void SetStoredTimes(HANDLE handle, const FileTimes& times);

// Opens the folder `path` and sets its stored times, ignoring every failure; no
// call at all when no time is present.
void SetStoredFolderTimes(const wchar_t* path, const FileTimes& times);
