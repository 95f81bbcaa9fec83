// The thread count offered to the folder decoder, from NUMBER_OF_PROCESSORS.
#include "api/thread_count.h"

#include <windows.h>

uint32_t ThreadCountFromText(const wchar_t* text) {
  uint32_t value = 0;
  for (; *text >= L'0' && *text <= L'9'; ++text) {
    value = value * 10u + static_cast<uint32_t>(*text - L'0');
  }
  return value == 0 || value > kMaxDecoderThreads ? 1u : value;
}

uint32_t ThreadCountFromEnvironment() {
  constexpr DWORD kBufferChars = 260;
  wchar_t buffer[kBufferChars];
  const DWORD length = GetEnvironmentVariableW(L"NUMBER_OF_PROCESSORS", buffer, kBufferChars);
  // 0: not set. kBufferChars or more: the size it would need, nothing stored.
  if (length == 0 || length >= kBufferChars) return 1;
  return ThreadCountFromText(buffer);
}
