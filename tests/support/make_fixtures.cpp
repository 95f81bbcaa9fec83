// make-fixtures OUTDIR: writes every registered fixture archive (and its expected
// listing, when the recipe gives one) into OUTDIR.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/fixture_registry.h"

namespace {

// Builds the registered archives one by one in file-name order and writes each to disk. A recipe
// that throws, a repeated name or a failed write is reported on stderr and sets the exit status to
// 1, but the loop goes on, so one run shows the problems of all recipes. Wrong usage exits with 2
// before anything is created.
bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A failed open leaves the stream in a failed state and turns the write into a no-op, so this
  // one test covers both.
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "make-fixtures: cannot create %s: %s\n", argv[1], ec.message().c_str());
    return 1;
  }
  std::vector<fixtures::Fixture> all = fixtures::Registry();
  std::sort(all.begin(), all.end(),
            [](const fixtures::Fixture& a, const fixtures::Fixture& b) { return a.file_name < b.file_name; });
  std::set<std::string> seen;
  int status = 0;
  for (const fixtures::Fixture& fixture : all) {
    // The second recipe of a name is skipped, so it cannot overwrite the file of the first.
    if (!seen.insert(fixture.file_name).second) {
      std::fprintf(stderr, "make-fixtures: %s registered twice\n", fixture.file_name.c_str());
      status = 1;
      continue;
    }
    try {
      const fixtures::FixtureFile file = fixture.make();
      bool ok = WriteFile(dir / fixture.file_name, file.archive.data(), file.archive.size());
      if (!file.listing.empty()) {
        // The listing is not attempted once the archive has failed.
        ok = ok && WriteFile(dir / (fixture.file_name + ".tsv"), file.listing.data(), file.listing.size());
      }
      if (!ok) {
        std::fprintf(stderr, "make-fixtures: cannot write %s\n", fixture.file_name.c_str());
        status = 1;
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "make-fixtures: %s: %s\n", fixture.file_name.c_str(), e.what());
      status = 1;
    }
  }
  std::printf("make-fixtures: %zu fixtures in %s\n", seen.size(), argv[1]);
  return status;
}
