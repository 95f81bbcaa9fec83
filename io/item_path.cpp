// Joining and checking item paths.
#include "io/item_path.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool RefuseTooLong(wchar_t* buffer) {
  buffer[0] = 0;
  return false;
}

}  // namespace

bool HasDotDotElement(const char16_t* name) {
  const char16_t* element = name;
  for (const char16_t* c = name;; ++c) {
    if (*c != 0 && !IsSeparator(*c)) continue;
    if (c - element == 2 && element[0] == u'.' && element[1] == u'.') return true;
    if (*c == 0) return false;
    element = c + 1;
  }
}

bool JoinItemPath(wchar_t* buffer, size_t capacity, const wchar_t* folder, const char16_t* name,
                  size_t* length) {
  // Invariant: n < capacity, so buffer[n] always has room for the terminator.
  size_t n = 0;
  const size_t last = capacity - 1;
  for (; folder[n] != 0; ++n) {
    if (n == last) return RefuseTooLong(buffer);
    buffer[n] = folder[n];
  }
  if (n != 0 && buffer[n - 1] != L'\\') {
    if (n == last) return RefuseTooLong(buffer);
    buffer[n++] = L'\\';
  }
  for (; *name != 0; ++name) {
    if (n == last) return RefuseTooLong(buffer);
    buffer[n++] = *name == u'/' ? L'\\' : static_cast<wchar_t>(*name);
  }
  buffer[n] = 0;
  if (length) *length = n;
  return true;
}
