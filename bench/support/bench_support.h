// What the codec benchmarks share: the mixed corpus of real files, the best of
// several timed runs, and the line that prints a ratio against the reference.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr size_t kBenchMiB = size_t{1} << 20;

// Files under /usr/lib and /usr/share, in a seeded shuffle of path order, at
// most 512 KiB of each: binaries, libraries, text, scripts and data files side
// by side. Throws when the machine holds fewer than `size` bytes of them.
std::vector<uint8_t> MixedCorpus(size_t size);

double BestSeconds(int repeats, const std::function<void()>& run);

// One line: both throughputs over `bytes` and the ratio ours / reference.
void Report(const char* what, size_t bytes, double ours, double reference, const char* refName);
