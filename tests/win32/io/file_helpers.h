// Whole-file helpers for the io tests.
#pragma once
#include <string>

void WriteWholeFile(const std::wstring& path, const std::string& bytes);
// The file's bytes, read while others may hold it open for writing.
std::string ReadWholeFile(const std::wstring& path);
bool FileExists(const std::wstring& path);
// true when nobody else holds the file open (it opens with no sharing).
bool FileIsClosed(const std::wstring& path);
// Bytes 0..n-1 of a pattern that repeats only every 251 bytes.
std::string PatternBytes(size_t n, unsigned seed = 0);
