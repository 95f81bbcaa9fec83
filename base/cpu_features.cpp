// CPUID probe. Runs once; the result never changes afterwards.
#include "base/cpu_features.h"

#include <cpuid.h>

namespace {

CpuFeatures Probe() {
  CpuFeatures f;
  unsigned eax, ebx, ecx, edx;
  // __get_cpuid checks the highest leaf first, so a processor without CPUID leaf 1
  // (or without CPUID at all on old i386 parts, which GCC's helper also detects)
  // reads as having no features.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    f.sse2 = (edx >> 26) & 1;
    f.pclmul = (ecx >> 1) & 1;
    f.ssse3 = (ecx >> 9) & 1;
    f.sse41 = (ecx >> 19) & 1;
    f.aesni = (ecx >> 25) & 1;
  }
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) f.sha = (ebx >> 29) & 1;
  return f;
}

}  // namespace

const CpuFeatures& GetCpuFeatures() {
  static const CpuFeatures features = Probe();
  return features;
}
