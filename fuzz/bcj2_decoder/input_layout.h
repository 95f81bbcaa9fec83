// How the BCJ2 decoder fuzzer reads its input, shared with the seed writer:
//   [output size: 3 bytes LE] [main size: 3 bytes LE] [call size: 2] [jump size: 2]
//   [largest piece] [piece seed] [main] [call] [jump] [range-coded: the rest]
// Sizes past the input's end are cut to what is there.
#pragma once
#include <cstddef>

constexpr size_t kHeaderBytes = 12;
