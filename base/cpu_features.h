// Processor features read once by CPUID, for the one-time choice of fast paths.
#pragma once

struct CpuFeatures {
  bool sse41 = false;
  bool ssse3 = false;
  bool pclmul = false;  // leaf 1 ECX bit 1
  bool aesni = false;   // leaf 1 ECX bit 25
  bool sha = false;     // leaf 7 EBX bit 29
};

// The features of this processor. When the environment variable
// DECODER_PORTABLE_ONLY is set to 1 (tests only), every flag reads false, so the
// portable paths are exercised.
const CpuFeatures& GetCpuFeatures();
