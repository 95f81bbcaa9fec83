// Independent readers the writer's tests check its archives with: bsdtar for
// extraction, liblzma's raw decoders for single streams.
#pragma once
#include <filesystem>
#include <string>

#include "tests/support/sevenz_writer.h"

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct BsdtarResult {
  int exit_code = -1;
  std::string output;  // stdout and stderr together
};

// True when a bsdtar runs here; tests that need it skip with a message otherwise.
bool BsdtarAvailable();

// Writes `archive` into `dir` and runs `bsdtar <mode> archive -C dir/out`, e.g. mode
// "-xf" or "-tvf". The extracted tree is in dir/out.
BsdtarResult RunBsdtar(const sevenz::Bytes& archive, const char* mode, const TempDir& dir);

// Expects the tree under `root` to hold every item of `spec` (anti items aside): the
// files' bytes, the directories, the stored mtime and atime; and the rows of
// ExpectedListing(spec) to match what is there.
void ExpectExtractedAsSpec(const sevenz::ArchiveSpec& spec, const std::filesystem::path& root);

// liblzma raw decoding of one stream; throws std::runtime_error when liblzma reports
// an error. `properties` are the coder properties as stored in the archive.
// LZMA: the size is known and an end marker is allowed only if `allow_end_marker`.
sevenz::Bytes DecodeLzma(const sevenz::Bytes& packed, const sevenz::Bytes& properties, uint64_t size,
                         bool allow_end_marker);
// LZMA requiring an end marker (the size treated as unknown).
sevenz::Bytes DecodeLzmaToEndMarker(const sevenz::Bytes& packed, const sevenz::Bytes& properties);
sevenz::Bytes DecodeLzma2(const sevenz::Bytes& packed, const sevenz::Bytes& properties);
