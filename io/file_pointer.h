// Moving a Win32 file pointer by a full 64-bit distance.
#pragma once
#include <windows.h>

#include <cstdint>

// Moves `file`'s pointer by `distance` (two's complement for a backward move) with
// `method` (FILE_BEGIN, FILE_CURRENT or FILE_END) and stores the new absolute
// position. On false the last Win32 error says why and `newPosition` is untouched.
// A returned low part of 0xFFFFFFFF is a valid position unless the last error is set.
inline bool MoveFilePointer(HANDLE file, uint64_t distance, DWORD method, uint64_t* newPosition) {
  LONG high = static_cast<LONG>(distance >> 32);
  const DWORD low = SetFilePointer(file, static_cast<LONG>(static_cast<uint32_t>(distance)), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  *newPosition = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
  return true;
}
