// Item names of an exact length, for long-path fixtures and the tests that look
// for what they made.
#pragma once
#include <algorithm>
#include <cstddef>
#include <string>

namespace longnames {

// A name of exactly `length` characters: elements of at most 100 characters of
// `fill` (well below any file system's element limit), separated by slashes.
inline std::string NameOfLength(size_t length, char fill) {
  std::string name;
  while (name.size() < length) {
    if (!name.empty()) name += '/';
    name.append(std::min<size_t>(100, length - name.size()), fill);
  }
  return name;
}

}  // namespace longnames
