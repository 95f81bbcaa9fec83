// The CRC-32 update routines behind Crc32Update, exposed so tests reach each path.
#pragma once
#include <cstddef>
#include <cstdint>

// Table-driven, any processor.
uint32_t Crc32UpdatePortable(uint32_t crc, const void* data, size_t size);

#if defined(__x86_64__) || defined(__i386__)
#define DECODER_HAVE_CRC32_PCLMUL 1
// Carry-less-multiply folding. REQUIRES: the processor has PCLMULQDQ and SSE4.1.
uint32_t Crc32UpdatePclmul(uint32_t crc, const void* data, size_t size);
#endif
