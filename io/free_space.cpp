// The free-space probe and the budget over it.
#include "io/free_space.h"

#include <windows.h>

namespace {

constexpr size_t kNoRootStop = static_cast<size_t>(-1);

}  // namespace

bool QuerySystemVolume(void*, const wchar_t* path, uint64_t* freeToCaller) {
  ULARGE_INTEGER available, totalBytes, totalFree;
  if (!GetDiskFreeSpaceExW(path[0] != 0 ? path : nullptr, &available, &totalBytes, &totalFree))
    return false;
  *freeToCaller = available.QuadPart;
  return true;
}

bool CheckFreeSpace(const wchar_t* folder, uint64_t neededBytes, VolumeQueryFn query,
                    void* context) {
  uint64_t freeToCaller;
  return QueryFreeSpace(folder, query, context, &freeToCaller) && neededBytes < freeToCaller;
}

bool QueryFreeSpace(const wchar_t* folder, VolumeQueryFn query, void* context, uint64_t* freeToCaller) {
  if (!folder) return false;
  wchar_t path[kProbePathChars];
  size_t length = 0;
  for (; folder[length] != 0; ++length) {
    if (length + 2 >= kProbePathChars) return false;  // keep room for a backslash and the NUL
    path[length] = folder[length];
  }
  path[length] = 0;

  const bool unc = length >= 2 && path[0] == L'\\' && path[1] == L'\\';
  // The root stop: the backslash after D: or after \\server. No candidate ends before it.
  size_t rootStop = kNoRootStop;
  for (size_t i = 2; i < length; ++i) {
    if (path[i] == L'\\') {
      rootStop = i;
      break;
    }
  }
  // Every UNC candidate ends in a backslash; other candidates only at the root stop.
  if (unc) {
    if (path[length - 1] != L'\\') path[length++] = L'\\';
  } else if (length != 0 && path[length - 1] == L'\\') {
    --length;
  }
  path[length] = 0;

  for (;;) {
    if (query(context, path, freeToCaller)) return true;
    if (rootStop == kNoRootStop || length == 0) return false;
    // Up one element: back over a trailing backslash, then to the one before it.
    // Each turn shortens the candidate, and position 0 lies before the root stop.
    size_t at = length - 1;
    if (path[at] == L'\\' && at != 0) --at;
    while (at != 0 && path[at] != L'\\') --at;
    if (at < rootStop) return false;
    length = (unc || at == rootStop) ? at + 1 : at;
    path[length] = 0;
  }
}

uint64_t SystemMilliseconds() { return GetTickCount64(); }

bool CFreeSpaceBudget::Admit(const wchar_t* folder, uint64_t neededBytes) {
  const uint64_t now = clock_();
  const bool fresh = folder_ != nullptr && folder == folder_ && sinceProbe_ < kProbeEveryBytes &&
                     now - probedAt_ < kProbeEveryMilliseconds;
  if (!fresh || neededBytes >= left_) {
    folder_ = nullptr;
    uint64_t freeToCaller;
    if (!QueryFreeSpace(folder, query_, context_, &freeToCaller)) return false;
    folder_ = folder;
    probedAt_ = now;
    sinceProbe_ = 0;
    left_ = freeToCaller;
    if (neededBytes >= left_) {
      folder_ = nullptr;
      return false;
    }
  }
  left_ -= neededBytes;
  sinceProbe_ += neededBytes;
  return true;
}
