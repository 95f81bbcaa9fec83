// Checking an extracted folder tree against an expected listing.
#include "tests/support/extracted_tree.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

#include "tests/support/host_rig.h"

namespace rig {

namespace {

std::wstring Widen(const std::string& utf8) {
  // An empty string returns early because the API fails on a length of 0.
  if (utf8.empty()) return std::wstring();
  // The first call, with no buffer, only returns the number of UTF-16 units. The length is passed
  // explicitly, so no terminator is counted.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

// Empty fields are kept, so columns hold their positions: "a\t\tb" gives "a", "" and "b". A line
// without tabs gives one field, so the result is never empty.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Days from 1601-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysSince1601(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, which puts the leap day last: January and February belong to the
  // year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // 2014-03-12 gives era 5, yoe 14, doy 11 and doe 5124, so 16141 days since 1970 and 150915 since
  // 1601.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const int64_t daysSince1970 = era * 146097 + doe - 719468;
  return daysSince1970 + 134774;  // 1601-01-01 .. 1970-01-01
}

std::string Hex(const uint8_t* data, size_t size) {
  std::string out;
  // Two digits and the terminator snprintf writes. The digits are lowercase because CompareTree
  // compares them with the listing as plain text.
  char two[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", data[i]);
    out += two;
  }
  return out;
}

void ListInto(const std::wstring& folder, std::vector<std::wstring>* out) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
  // A folder that cannot be searched adds nothing, so a missing root lists like an empty one.
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = data.cFileName;
    // Following these two entries would make the recursion go round in the same folders.
    if (name == L"." || name == L"..") continue;
    const std::wstring full = folder + L"\\" + name;
    out->push_back(full);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ListInto(full, out);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// Lowercase, with single backslashes: how the file system sees two spellings of
// one path as equal.
std::wstring Normalized(const std::wstring& path) {
  std::wstring out;
  for (wchar_t c : path) {
    // A leading pair of backslashes shrinks to one as well. That does no harm, as CompareTree
    // passes both sides of its comparison through here.
    if (c == L'\\' && !out.empty() && out.back() == L'\\') continue;
    out.push_back(static_cast<wchar_t>(towlower(c)));
  }
  while (!out.empty() && out.back() == L'\\') out.pop_back();
  return out;
}

}  // namespace

std::string Narrow(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

bool ReadListing(const std::wstring& tsvPath, std::vector<ListingEntry>* entries) {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(tsvPath, &bytes)) return false;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  if (!std::getline(in, line)) return false;  // the column names
  // Cleared only once the file is read and has a header, so an earlier failure leaves the caller's
  // entries alone. A short row further down returns false with the rows before it already added.
  entries->clear();
  while (std::getline(in, line)) {
    // getline splits at '\n' only, so a CRLF listing leaves a '\r' that would end up in the last
    // field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::vector<std::string> f = SplitTabs(line);
    // Columns after the sixth are ignored.
    if (f.size() < 6) return false;
    ListingEntry e;
    e.path = Widen(f[0]);
    e.type = f[1];
    // Text without leading digits, such as "-", gives 0.
    e.size = std::strtoull(f[2].c_str(), nullptr, 10);
    e.sha256 = f[3];
    e.mtime = f[4];
    e.crc32 = f[5];
    entries->push_back(std::move(e));
  }
  return true;
}

uint64_t TotalFileSize(const std::vector<ListingEntry>& entries) {
  uint64_t total = 0;
  // Entries of other types add 0, whatever their size column says.
  for (const ListingEntry& e : entries) total += e.type == "file" ? e.size : 0;
  return total;
}

bool ParseIsoTime(const std::string& text, uint64_t* fileTime) {
  int y, mo, d, h, mi, s, used = 0;
  // %n stores how many characters were consumed but is not counted in the result, hence 6 and not
  // 7.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &s, &used) != 6) return false;
  size_t i = static_cast<size_t>(used);
  uint64_t ticks = 0;  // 100 ns units within the second
  int digits = 0;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
      // An eighth digit would be finer than a 100 ns tick, so the text is refused rather than
      // rounded.
      if (digits >= 7) return false;
      ticks = ticks * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    // Scales a short fraction to seven digits: ".808" is read as 808 and becomes 8080000 ticks.
    for (int k = digits; k < 7; ++k) ticks *= 10;
  }
  // The 'Z' must be there and must be the last character, so offsets and trailing text are
  // refused.
  if (i + 1 != text.size() || text[i] != 'Z') return false;
  const int64_t seconds = ((DaysSince1601(y, mo, d) * 24 + h) * 60 + mi) * 60 + s;
  *fileTime = static_cast<uint64_t>(seconds) * 10000000u + ticks;
  return true;
}

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  // The CNG calls return an NTSTATUS, where 0 is success.
  if (BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) return std::string();
  BCRYPT_HASH_HANDLE hash = nullptr;
  uint8_t digest[32];
  bool ok = BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  // Each step runs only if those before it succeeded, while the cleanup below runs either way. The
  // cast is needed because the API takes a non-const pointer for its input.
  ok = ok && BCryptHashData(hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()), 0) == 0;
  ok = ok && BCryptFinishHash(hash, digest, sizeof digest, 0) == 0;
  if (hash) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(alg, 0);
  return ok ? Hex(digest, sizeof digest) : std::string();
}

std::wstring ItemPath(const std::wstring& destination, const std::wstring& name) {
  std::wstring path = destination;
  // Avoids a doubled separator when the destination already ends in a backslash.
  if (path.empty() || path.back() != L'\\') path.push_back(L'\\');
  for (wchar_t c : name) path.push_back(c == L'/' ? L'\\' : c);
  return path;
}

std::vector<std::wstring> ListTree(const std::wstring& root) {
  std::vector<std::wstring> out;
  ListInto(root, &out);
  // Sorting makes the order independent of how the file system enumerates folders.
  std::sort(out.begin(), out.end());
  return out;
}

bool LastWriteTime(const std::wstring& path, uint64_t* fileTime) {
  // Backup semantics open folders as well as files.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // Zeroed so that a failed query stores 0 in *fileTime. When the open fails, *fileTime is not
  // touched.
  FILETIME written{};
  const bool got = GetFileTime(h, nullptr, nullptr, &written) != 0;
  CloseHandle(h);
  *fileTime = (static_cast<uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime;
  return got;
}

namespace {

void CheckLastWriteTime(const std::wstring& path, const ListingEntry& e, const std::string& what,
                        std::vector<std::string>* problems) {
  uint64_t want = 0, have = 0;
  // Only an entry with a time that ParseIsoTime accepts is compared.
  if (e.mtime == "-" || !ParseIsoTime(e.mtime, &want)) return;
  // The match is exact to the 100 ns tick, and a time that cannot be read is reported as a
  // difference.
  if (!LastWriteTime(path, &have) || have != want) problems->push_back(what + "last-write time differs from " + e.mtime);
}

}  // namespace

std::vector<std::string> CompareTree(const std::wstring& destination, const std::vector<ListingEntry>& entries) {
  std::vector<std::string> problems;
  std::set<std::wstring> expected;
  for (const ListingEntry& e : entries) {
    // Anti items are neither required nor expected: something found at such a path is reported by
    // the sweep at the end, unless another entry accounts for it.
    if (e.type == "anti") continue;
    const std::wstring path = ItemPath(destination, e.path);
    const std::string what = Narrow(e.path) + ": ";
    // Every folder on the way is expected too.
    for (size_t cut = destination.size() + 1; (cut = path.find(L'\\', cut + 1)) != std::wstring::npos;) {
      // With destination C:\out and name a/b/c.txt this adds C:\out\a and then C:\out\a\b, so
      // folders without an entry of their own are not reported as extra.
      expected.insert(Normalized(path.substr(0, cut)));
    }
    expected.insert(Normalized(path));
    if (e.type == "dir") {
      if (!IsDirectory(path)) {
        problems.push_back(what + "directory missing");
      } else {
        CheckLastWriteTime(path, e, what, &problems);
      }
      continue;
    }
    std::vector<uint8_t> bytes;
    // A folder standing where the file should be counts as a missing file.
    if (IsDirectory(path) || !ReadWholeFile(path, &bytes)) {
      problems.push_back(what + "file missing");
      continue;
    }
    if (bytes.size() != e.size) {
      problems.push_back(what + "size " + std::to_string(bytes.size()) + ", want " + std::to_string(e.size));
      // A wrong size already implies different content, so one problem is reported instead of
      // several.
      continue;
    }
    // If hashing fails, Sha256Hex returns an empty string, which differs from a listed digest and
    // so shows up here.
    if (e.sha256 != "-" && Sha256Hex(bytes) != e.sha256) problems.push_back(what + "content differs (sha256)");
    CheckLastWriteTime(path, e, what, &problems);
  }
  // The reverse check: the loop above finds what is missing or different, this one finds what
  // should not be there.
  for (const std::wstring& found : ListTree(destination)) {
    if (!expected.count(Normalized(found))) problems.push_back(Narrow(found) + ": not in the archive");
  }
  return problems;
}

}  // namespace rig
