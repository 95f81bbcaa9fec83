// Joining and checking item paths.
#include "io/item_path.h"

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool RefuseTooLong(wchar_t* buffer) {
  buffer[0] = 0;
  return false;
}

// Calls test(element, length) for each element of `name` in turn; true as soon as
// one test is true.
template <class Test>
bool AnyElement(const char16_t* name, Test test) {
  const char16_t* element = name;
  for (const char16_t* c = name;; ++c) {
    if (*c != 0 && !IsSeparator(*c)) continue;
    if (test(element, static_cast<size_t>(c - element))) return true;
    if (*c == 0) return false;
    element = c + 1;
  }
}

char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

// true when the first `length` characters of `element` are `word` (upper case,
// ASCII) in any case.
bool IsWord(const char16_t* element, size_t length, const char16_t* word) {
  size_t i = 0;
  for (; i < length && word[i] != 0; ++i) {
    if (Upper(element[i]) != word[i]) return false;
  }
  return i == length && word[i] == 0;
}

// Digits 0 to 9, and the superscripts one, two and three, which Windows also
// accepts after COM and LPT.
bool IsPortDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || c == u'\u00B9' || c == u'\u00B2' || c == u'\u00B3';
}

bool IsDeviceElement(const char16_t* element, size_t length) {
  // The device part ends at the first dot or colon; spaces before it do not count.
  size_t base = 0;
  while (base < length && element[base] != u'.' && element[base] != u':') ++base;
  while (base > 0 && element[base - 1] == u' ') --base;
  if (base == 4 && IsPortDigit(element[3])) return IsWord(element, 3, u"COM") || IsWord(element, 3, u"LPT");
  static const char16_t* const kDevices[] = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  for (const char16_t* device : kDevices) {
    if (IsWord(element, base, device)) return true;
  }
  return false;
}

bool IsDotDotElement(const char16_t* element, size_t length) {
  return length == 2 && element[0] == u'.' && element[1] == u'.';
}

}  // namespace

bool HasDotDotElement(const char16_t* name) { return AnyElement(name, IsDotDotElement); }

bool HasDeviceElement(const char16_t* name) { return AnyElement(name, IsDeviceElement); }

// One walk over the elements: every item name is checked by the folder pass and
// again before its file is created.
bool IsRefusedItemName(const char16_t* name) {
  return AnyElement(name, [](const char16_t* element, size_t length) {
    return IsDotDotElement(element, length) || IsDeviceElement(element, length);
  });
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

bool IsBlankFolder(const wchar_t* folder, size_t capacity) {
  size_t i = 0;
  while (i < capacity && folder[i] == L' ') ++i;
  return i == capacity || folder[i] == 0;
}
