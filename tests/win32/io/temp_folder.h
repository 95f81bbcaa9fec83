// A scratch folder under the system's temporary folder, removed with its contents,
// and whole-file helpers for the io tests.
#pragma once
#include <windows.h>

#include <string>

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // No trailing backslash.
  const std::wstring& Path() const { return path_; }
  std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }

 private:
  std::wstring path_;
};

void WriteWholeFile(const std::wstring& path, const std::string& bytes);
// The file's bytes, read while others may hold it open for writing.
std::string ReadWholeFile(const std::wstring& path);
bool FileExists(const std::wstring& path);
// true when nobody else holds the file open (it opens with no sharing).
bool FileIsClosed(const std::wstring& path);
// Bytes 0..n-1 of a pattern that repeats only every 251 bytes.
std::string PatternBytes(size_t n, unsigned seed = 0);
