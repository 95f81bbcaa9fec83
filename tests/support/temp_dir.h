// TempDir: a fresh scratch folder below the system's temporary folder, removed with
// everything in it.
#pragma once
#include <string>

namespace rig {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // No trailing backslash.
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }

 private:
  std::wstring path_;
};

}  // namespace rig
