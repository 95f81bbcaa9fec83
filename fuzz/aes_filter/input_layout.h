// How the AES filter fuzzer reads its input, shared with the seed writer:
//   [n] [n properties bytes] [m] [m password bytes] [chunk seed] [data ...]
// n is taken modulo kMaxProperties + 1 and m modulo kMaxPassword + 1; missing bytes
// read as absent.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kMaxProperties = 40;
constexpr size_t kMaxPassword = 64;
// Derivations above this cycles power are skipped: they only cost time.
constexpr int kMaxFuzzCyclesPower = 12;
