// Checking an extracted folder tree against an expected listing (the corpus's
// expected/<file>.tsv format, which the fixture maker writes too), under Wine.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace rig {

struct ListingEntry {
  std::wstring path;  // the name exactly as stored
  std::string type;   // file, dir or anti
  uint64_t size = 0;
  std::string sha256;  // lowercase hex; "-" when unknown
  std::string mtime;   // UTC ISO with up to 7 fraction digits; "-" when absent
  std::string crc32;   // "-" when absent
};

// The entries of a listing file; false when it cannot be read or parsed.
bool ReadListing(const std::wstring& tsvPath, std::vector<ListingEntry>* entries);

// The sum of the sizes of the listed files.
uint64_t TotalFileSize(const std::vector<ListingEntry>& entries);

// A FILETIME value from "2014-03-12T23:02:31.808Z"; false for anything else.
bool ParseIsoTime(const std::string& text, uint64_t* fileTime);

// Lowercase hex SHA-256 (Windows CNG), empty when the system cannot hash.
std::string Sha256Hex(const std::vector<uint8_t>& bytes);

// The item's path below `destination`, as the library joins it: a backslash, and
// the name with every slash turned into a backslash.
std::wstring ItemPath(const std::wstring& destination, const std::wstring& name);

// The last-write time of the file or folder `path`; false when it cannot be read.
bool LastWriteTime(const std::wstring& path, uint64_t* fileTime);

// Everything that differs between the tree below `destination` and `entries`,
// one line each; empty when they match. Directories must exist; files must exist
// with their size and bytes (SHA-256); every item listed with a time must have it
// as its last-write time; and nothing else may be there.
std::vector<std::string> CompareTree(const std::wstring& destination, const std::vector<ListingEntry>& entries);

// Every file and folder below `root` (full paths), sorted.
std::vector<std::wstring> ListTree(const std::wstring& root);

std::string Narrow(const std::wstring& text);  // UTF-8, for messages

}  // namespace rig
