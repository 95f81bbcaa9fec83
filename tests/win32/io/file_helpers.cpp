// The io tests' file helpers.
#include "file_helpers.h"

#include <windows.h>

#include <gtest/gtest.h>

// Puts whole files on disk and reads them back through Win32 calls, probes whether a path exists
// or is still open, and makes repeatable test bytes.
void WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // A fatal assertion returns from this helper only; the calling test runs on.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  EXPECT_EQ(written, bytes.size());
  CloseHandle(file);
}

std::string ReadWholeFile(const std::wstring& path) {
  // Sharing write access lets this open succeed while a stream under test still holds its write
  // handle.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open for reading";
    return std::string();
  }
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got != 0) bytes.append(chunk, got);
  CloseHandle(file);
  return bytes;
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Share mode 0 makes the open fail while another handle has the file open for reading or writing;
// a missing file gives false too.
bool FileIsClosed(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

std::string PatternBytes(size_t n, unsigned seed) {
  std::string bytes(n, '\0');
  // 251 is prime, so bytes shifted by a power-of-two chunk size never match: with seed 0, index 36
  // gives 252 % 251 = 1.
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + seed) % 251);
  return bytes;
}
