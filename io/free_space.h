// The free-space probe: does the volume that holds a folder have room for a file?
// And the budget that answers it for a run's files from as few probes as are safe.
#pragma once
#include <cstddef>
#include <cstdint>

// Answers for one candidate path: true, with the bytes free to the caller on its
// volume, or false when the path cannot be queried. The probe takes it as a
// parameter so the walk over candidates can be driven without a real volume.
using VolumeQueryFn = bool (*)(void* context, const wchar_t* path, uint64_t* freeToCaller);

// GetDiskFreeSpaceExW. An empty path asks about the current directory's volume,
// where an empty destination folder puts its files.
bool QuerySystemVolume(void* context, const wchar_t* path, uint64_t* freeToCaller);

// Wide characters of the probe's working copy, terminator included.
constexpr size_t kProbePathChars = 512;

// true when the volume of `folder` has more than `neededBytes` free for the caller.
// The folder may not exist yet, so the probe asks `query` about the folder, then
// about each parent in turn, up to the root (D:\, or \\server\ for a UNC path); the
// first answer decides. false for a null folder (without a query), for a folder too
// long for the working copy, and when no candidate answers. The root stop is the
// first backslash after the first two characters; a folder without one (a bare
// drive, a bare \\server, a single relative element, empty) is asked about as
// given and nothing further, and a relative one walks up to its first element.
bool CheckFreeSpace(const wchar_t* folder, uint64_t neededBytes,
                    VolumeQueryFn query = QuerySystemVolume, void* context = nullptr);

// The same walk, giving the first answer's free bytes; false when none answers.
bool QueryFreeSpace(const wchar_t* folder, VolumeQueryFn query, void* context, uint64_t* freeToCaller);

// Milliseconds from a clock that only moves forward (GetTickCount64); tests replace it.
using MillisecondClockFn = uint64_t (*)();
uint64_t SystemMilliseconds();

// A fresh probe costs several round trips to the file system (a tenth of a
// millisecond or more under Wine), as much as creating the file, so the budget
// probes once and counts the sizes of the files it lets through down from the
// answer. It probes again when the count says the next file does not fit, once
// kProbeEveryBytes have been let through, or kProbeEveryMilliseconds after the
// last probe (others write to the volume too). So it says "short" only on a fresh
// probe, for exactly the files a probe before each would call short.
class CFreeSpaceBudget {
 public:
  static constexpr uint64_t kProbeEveryBytes = 64ull << 20;
  static constexpr uint64_t kProbeEveryMilliseconds = 1000;

  explicit CFreeSpaceBudget(VolumeQueryFn query = QuerySystemVolume, void* context = nullptr,
                            MillisecondClockFn clock = SystemMilliseconds)
      : query_(query), context_(context), clock_(clock) {}

  // true when the volume of `folder` has more than `neededBytes` free (strictly, as
  // CheckFreeSpace), counting them as taken. A folder other than the last one asked
  // about (by address) is probed afresh. After a "short", the next file probes
  // again: a host that writes the file anyway takes what was left.
  bool Admit(const wchar_t* folder, uint64_t neededBytes);

 private:
  VolumeQueryFn query_;
  void* context_;
  MillisecondClockFn clock_;
  const wchar_t* folder_ = nullptr;  // the folder of the count; null: none
  uint64_t left_ = 0;                // free bytes not yet let through
  uint64_t sinceProbe_ = 0;          // bytes let through since the probe
  uint64_t probedAt_ = 0;
};
