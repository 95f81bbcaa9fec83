// Joining and checking item paths.
#include "io/item_path.h"

#include <windows.h>

#include <vector>

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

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

bool IsWideSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool IsLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// \\?\ or \\.\ with either separator.
bool HasNamespacePrefix(const std::wstring& p) {
  return p.size() >= 4 && IsWideSeparator(p[0]) && IsWideSeparator(p[1]) && (p[2] == L'?' || p[2] == L'.') &&
         IsWideSeparator(p[3]);
}

bool IsUnc(const std::wstring& p) { return p.size() >= 2 && IsWideSeparator(p[0]) && IsWideSeparator(p[1]); }

bool IsDriveAbsolute(const std::wstring& p) {
  return p.size() >= 3 && IsLetter(p[0]) && p[1] == L':' && IsWideSeparator(p[2]);
}

// The element at `at` is UNC, in any case.
bool IsUncElement(const std::wstring& p, size_t at) {
  return p.size() >= at + 3 && (p[at] | 0x20) == L'u' && (p[at + 1] | 0x20) == L'n' && (p[at + 2] | 0x20) == L'c' &&
         (p.size() == at + 3 || IsWideSeparator(p[at + 3]));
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

bool JoinItemPath(const wchar_t* folder, const char16_t* name, std::wstring* path) {
  std::wstring& p = *path;
  p.assign(folder);
  if (!p.empty() && p.back() != L'\\') p += L'\\';
  for (; *name != 0; ++name) p += *name == u'/' ? L'\\' : static_cast<wchar_t>(*name);
  // A \\?\ destination reaches the calls unparsed at any length: it always takes
  // the form, which drops the '.' elements the system would not.
  const bool verbatim = HasNamespacePrefix(p);
  if (((verbatim || p.size() >= kLongPathFrom) && !ToLongPathForm(path)) || p.size() > kMaxPathChars) {
    p.clear();
    return false;
  }
  return true;
}

bool ToLongPathForm(std::wstring* path) {
  const std::wstring& p = *path;
  std::wstring full;
  size_t rest;          // where the elements after the root's prefix start in p
  size_t rootElements;  // leading elements a '..' never drops
  std::wstring form = L"\\\\?\\";
  if (HasNamespacePrefix(p)) {
    rest = 4;
    rootElements = IsUncElement(p, 4) ? 3 : 1;
  } else if (IsUnc(p)) {
    form += L"UNC\\";
    rest = 2;
    rootElements = 2;
  } else if (IsDriveAbsolute(p)) {
    rest = 0;
    rootElements = 1;
  } else {
    // Relative, or rooted on the current drive: the system's full path is absolute.
    full.resize(kMaxPathChars + 1);
    const DWORD n = GetFullPathNameW(p.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (n == 0 || n >= full.size()) return false;
    full.resize(n);
    if (!IsDriveAbsolute(full) && !IsUnc(full)) return false;  // no second round
    full.swap(*path);
    return ToLongPathForm(path);
  }

  // Invariant: every element but the first follows a backslash of its own, and
  // starts[k] is where element k begins in `form`.
  std::vector<size_t> starts;
  const size_t end = p.size();
  for (size_t at = rest; at < end;) {
    size_t stop = at;
    while (stop < end && !IsWideSeparator(p[stop])) ++stop;
    const size_t length = stop - at;
    const bool dot = length == 1 && p[at] == L'.';
    const bool dotDot = length == 2 && p[at] == L'.' && p[at + 1] == L'.';
    if (dotDot) {
      if (starts.size() > rootElements) {
        form.resize(starts.back() - 1);
        starts.pop_back();
      }
    } else if (length != 0 && !dot) {
      if (!starts.empty()) form += L'\\';
      starts.push_back(form.size());
      form.append(p, at, length);
    }
    at = stop + 1;
  }
  path->swap(form);
  return true;
}

bool IsBlankFolder(const wchar_t* folder, size_t capacity) {
  size_t i = 0;
  while (i < capacity && folder[i] == L' ') ++i;
  return i == capacity || folder[i] == 0;
}
