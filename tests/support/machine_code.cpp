// Machine code gathered from the system's x86-64 ELF files.
#include "tests/support/machine_code.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace sevenz {

namespace {

namespace fs = std::filesystem;

// ELF magic, 64-bit class, little-endian, e_machine 62 (x86-64).
bool IsX86_64Elf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t h[20] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  // A file that cannot be opened or holds fewer than 20 bytes gives a short gcount and is passed
  // over.
  return in.gcount() == sizeof h && h[0] == 0x7F && h[1] == 'E' && h[2] == 'L' && h[3] == 'F' && h[4] == 2 &&
         h[5] == 1 && h[18] == 62 && h[19] == 0;
}

}  // namespace

Bytes X86_64Code(size_t size) {
  std::vector<fs::path> files;
  for (const char* root : {"/usr/lib/x86_64-linux-gnu", "/usr/bin"}) {
    std::error_code ec;
    // With the error_code overloads a missing or unreadable folder ends this root's loop instead
    // of throwing.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec) && !it->is_symlink(ec) && IsX86_64Elf(it->path())) files.push_back(it->path());
    }
  }
  // Directory order is unspecified; sorting is what makes the bytes repeatable.
  std::sort(files.begin(), files.end());
  Bytes out;
  out.reserve(size);
  for (const fs::path& p : files) {
    if (out.size() >= size) break;
    std::ifstream in(p, std::ios::binary);
    const size_t at = out.size();
    // Grow to the full size, read into the new part, then cut back to what arrived: with size 100
    // and 60 bytes held, a 25-byte file leaves 85.
    out.resize(size);
    in.read(reinterpret_cast<char*>(out.data() + at), static_cast<std::streamsize>(size - at));
    out.resize(at + static_cast<size_t>(in.gcount()));
  }
  if (out.size() < size) throw std::runtime_error("not enough x86-64 code under /usr/lib and /usr/bin");
  return out;
}

}  // namespace sevenz
