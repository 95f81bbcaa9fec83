// Native stand-in for the platform string seam: a 32-bit byte length in front of
// the characters, as a BSTR has.
#include <cstdlib>
#include <cstring>

#include "base/platform.h"

BStr AllocPlatformString(const char16_t* text) {
  uint32_t n = 0;
  if (text)
    while (text[n] != 0) ++n;
  auto* block = static_cast<uint32_t*>(std::malloc(4 + (static_cast<size_t>(n) + 1) * 2));
  if (!block) return nullptr;
  block[0] = n * 2;
  auto* chars = reinterpret_cast<char16_t*>(block + 1);
  if (n) std::memcpy(chars, text, static_cast<size_t>(n) * 2);
  chars[n] = 0;
  return chars;
}

void FreePlatformString(BStr s) {
  if (s) std::free(reinterpret_cast<uint32_t*>(s) - 1);
}

uint32_t PlatformStringLength(BStr s) {
  return s ? reinterpret_cast<uint32_t*>(s)[-1] / 2 : 0;
}
