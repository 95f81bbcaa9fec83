// libbz2 as the reference encoder.
#include "bzip2_reference.h"

#include <bzlib.h>

#include <stdexcept>

Bytes Bzip2Compress(const Bytes& data, int level) {
  // The capacity is the input plus 2% plus 1024 bytes, above the 1% plus 600 bytes libbz2 asks
  // for. The call then overwrites size with the compressed length, which is what the resize below
  // trims to.
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 50 + 1024);
  Bytes out(size);
  static char none = 0;  // libbz2 refuses a null source, even of 0 bytes
  char* source = data.empty() ? &none : const_cast<char*>(reinterpret_cast<const char*>(data.data()));
  const int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size, source,
                                          static_cast<unsigned int>(data.size()), level, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("BZ2_bzBuffToBuffCompress failed");
  out.resize(size);
  return out;
}
