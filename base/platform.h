// The few platform services the portable core needs, behind one small seam.
// The Win32 build implements them over OLEAUT32; the native build over malloc.
#pragma once
#include <cstdint>

// A length-prefixed UTF-16 string owned by the platform's string allocator: a BSTR
// on Windows. Null is the empty string.
using BStr = char16_t*;

// Returns a new string holding `text` up to its terminator, or null when there is
// no memory.
BStr AllocPlatformString(const char16_t* text);
void FreePlatformString(BStr s);
// Number of UTF-16 code units, without the terminator.
uint32_t PlatformStringLength(BStr s);
