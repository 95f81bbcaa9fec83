// The thread count offered to the folder decoder, from NUMBER_OF_PROCESSORS.
#pragma once
#include <cstdint>

constexpr uint32_t kMaxDecoderThreads = 32;

// The leading decimal digits of `text` as an unsigned 32-bit number (wrapping on
// overflow); 1 when that is 0 or above kMaxDecoderThreads. REQUIRES: `text` is
// NUL-terminated.
uint32_t ThreadCountFromText(const wchar_t* text);

// ThreadCountFromText of the environment variable; 1 when it is not set or does not
// fit the 260-character buffer (whose contents are then undefined).
uint32_t ThreadCountFromEnvironment();
