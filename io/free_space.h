// The free-space probe: does the volume that holds a folder have room for a file?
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
