// Stored times on files and folders.
#include "io/stored_times.h"

#include "io/path_calls.h"

namespace {

// The stored time as a FILETIME in `slot`, or null so the system keeps its own.
const FILETIME* StoredTime(const FileTime& time, FILETIME* slot) {
  if (!time.present) return nullptr;
  slot->dwLowDateTime = static_cast<DWORD>(time.value);
  slot->dwHighDateTime = static_cast<DWORD>(time.value >> 32);
  return slot;
}

}  // namespace

void SetStoredTimes(HANDLE handle, const FileTimes& times) {
  FILETIME created, accessed, written;
  SetFileTime(handle, StoredTime(times.Created, &created), StoredTime(times.LastAccess, &accessed),
              StoredTime(times.LastWrite, &written));
}

void SetStoredFolderTimes(const wchar_t* path, const FileTimes& times) {
  if (!times.Created.present && !times.LastAccess.present && !times.LastWrite.present) return;
  const HANDLE folder = OpenFolderAtPath(path);
  if (folder == INVALID_HANDLE_VALUE) return;
  SetStoredTimes(folder, times);
  CloseHandle(folder);
}
