// The last step of the inverse Burrows-Wheeler transform: following the rows from
// the first one, each row giving one byte and the next row.
#pragma once
#include <cstdint>

// tt[row]: the row's byte in bits 0-7 and the next row in bits 8-27 (rows are below
// 2^20); bit 31 must be clear. Writes the n bytes reached from `first` to out.
// The walk is a chain of dependent loads that miss the cache, so it runs as several
// chains at once from rows spread over the block, each until it reaches the row
// where another began; the pieces are then put in order. A permutation of more than
// one cycle (a block of a repeated string) repeats the cycle of `first`, as a single
// walk of n steps would. `scratch` holds n bytes; tt is left with marks in bit 31.
// REQUIRES: n >= 1, first < n, every next row < n.
void Bzip2Unsort(uint32_t* tt, uint32_t n, uint32_t first, uint8_t* out, uint8_t* scratch);
