// Processor features read once by CPUID, for the one-time choice of fast paths.
#pragma once

struct CpuFeatures {
  bool sse2 = false;    // leaf 1 EDX bit 26 (always there on x86-64)
  bool sse41 = false;
  bool ssse3 = false;
  bool pclmul = false;  // leaf 1 ECX bit 1
  bool aesni = false;   // leaf 1 ECX bit 25
  bool sha = false;     // leaf 7 EBX bit 29
};

// The features of this processor. Each fast path keeps a portable twin, and the
// tests call both directly.
const CpuFeatures& GetCpuFeatures();
