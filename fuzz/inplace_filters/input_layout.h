// How the in-place filter fuzzer reads its input, shared with the seed writer:
//   [method] [n] [n property bytes] [largest piece] [piece seed] [data ...]
// method is taken modulo the number of methods (in kMethodOrder's order), n modulo
// kMaxProperties + 1; missing bytes read as absent.
#pragma once
#include <cstddef>

constexpr size_t kMaxProperties = 6;
// x86, PowerPC, IA-64, ARM, ARM-Thumb, SPARC, ARM64, RISC-V, Delta.
constexpr size_t kMethodCount = 9;
