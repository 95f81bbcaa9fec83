// bsdtar and liblzma as independent readers of the writer's output.
#include "oracles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "tests/support/lzma_raw.h"

namespace fs = std::filesystem;
using sevenz::Bytes;

// Reads written archives and packed streams back with bsdtar and liblzma. An archive is saved in a
// temporary directory and handed to bsdtar through the shell; an extracted tree can then be
// checked against the specification, item by item and again by its expected listing. Raw LZMA
// streams go to liblzma once their property bytes are parsed. The directory goes away with its
// TempDir object, so the tree must be checked while that object lives.
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "sevenz-writer-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so the pattern must be writable and holds the real
  // name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // With an error_code, file system errors do not throw; an exception leaving a destructor would
  // end the program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

namespace {

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Single quotes keep the shell from splitting or expanding the path, which must not contain a
// single quote itself.
std::string Quote(const fs::path& path) { return "'" + path.string() + "'"; }

// FILETIME -> nanoseconds since the Unix epoch.
int64_t UnixNanoseconds(uint64_t filetime) {
  // FILETIME ticks are 100 ns, so 10,000,000 ticks past the epoch give 1,000,000,000. Signed
  // operands let times before 1970 come out negative.
  return (static_cast<int64_t>(filetime) - static_cast<int64_t>(sevenz::kUnixEpochFileTime)) * 100;
}

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::vector<std::vector<std::string>> TsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);  // column names
  while (std::getline(lines, line)) {
    // An empty last column yields no cell: a line ending in a tab after two fields gives 2 cells,
    // not 3.
    std::vector<std::string> cells;
    std::istringstream fields(line);
    std::string cell;
    while (std::getline(fields, cell, '\t')) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

}  // namespace

bool BsdtarAvailable() { return std::system("bsdtar --version >/dev/null 2>&1") == 0; }

BsdtarResult RunBsdtar(const Bytes& archive, const char* mode, const TempDir& dir) {
  const fs::path file = dir.path() / "archive.7z";
  const fs::path out = dir.path() / "out";
  const fs::path log = dir.path() / "bsdtar.log";
  fs::create_directories(out);
  // The temporary stream closes at the end of this statement, so the data is flushed before bsdtar
  // opens the file.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  const std::string command = std::string("bsdtar ") + mode + " " + Quote(file) + " -C " + Quote(out) +
                              " >" + Quote(log) + " 2>&1";
  BsdtarResult result;
  const int status = std::system(command.c_str());
  // -1 stands for a shell that did not exit normally, and cannot be confused with an exit status
  // of 0 to 255.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const Bytes text = ReadFile(log);
  result.output.assign(text.begin(), text.end());
  return result;
}

void ExpectExtractedAsSpec(const sevenz::ArchiveSpec& spec, const fs::path& root) {
  for (const sevenz::ItemSpec& item : spec.items) {
    if (item.kind == sevenz::ItemKind::AntiFile || item.kind == sevenz::ItemKind::AntiDirectory) continue;
    const fs::path path = root / sevenz::Utf8(item.name);
    SCOPED_TRACE(path.string());
    // Times first: reading a file moves its access time.
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    if (item.mtime) {
      EXPECT_EQ(Nanoseconds(st.st_mtim), UnixNanoseconds(*item.mtime));
    }
    if (item.kind == sevenz::ItemKind::Directory) {
      EXPECT_TRUE(fs::is_directory(path));
      continue;  // its access time moves as the tree below it is written
    }
    if (item.atime) {
      EXPECT_EQ(Nanoseconds(st.st_atim), UnixNanoseconds(*item.atime));
    }
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_TRUE(ReadFile(path) == item.data) << "content differs";
  }
  // The second pass tests the expected listing: sizes and hashes are computed from the extracted
  // files, not from the specification.
  for (const auto& row : TsvRows(sevenz::ExpectedListing(spec))) {
    ASSERT_EQ(row.size(), 9u);
    if (row[1] == "anti") continue;
    const fs::path path = root / row[0];
    SCOPED_TRACE("listing row " + row[0]);
    ASSERT_TRUE(fs::exists(path));
    if (row[1] == "file") {
      const Bytes content = ReadFile(path);
      EXPECT_EQ(row[2], std::to_string(content.size()));
      EXPECT_EQ(row[3], sevenz::HexString(sevenz::Sha256(content)));
    } else {
      EXPECT_EQ(row[1], "dir");
      EXPECT_TRUE(fs::is_directory(path));
    }
  }
}

namespace {

Bytes RawDecode(const Bytes& packed, lzma_filter* filters, uint64_t capacity) {
  // liblzma allocated the options; they go whatever the outcome.
  struct FreeOptions {
    void* options;
    ~FreeOptions() { free(options); }
  } owner{filters[0].options};
  return sevenz::LzmaRawCode(filters, false, packed, capacity + 64);
}

lzma_filter DecodedProperties(lzma_vli id, const Bytes& properties) {
  lzma_filter filter{id, nullptr};
  // liblzma parses the LZMA1 properties under the plain LZMA1 id only.
  filter.id = id == LZMA_FILTER_LZMA2 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1;
  if (lzma_properties_decode(&filter, nullptr, properties.data(), properties.size()) != LZMA_OK) {
    throw std::runtime_error("liblzma refused the properties");
  }
  // Parsing is done, so the requested id goes back; under LZMA1EXT the decoder heeds the extra
  // fields that DecodeLzma sets.
  filter.id = id;
  return filter;
}

}  // namespace

Bytes DecodeLzma(const Bytes& packed, const Bytes& properties, uint64_t size, bool allow_end_marker) {
  lzma_filter filters[2] = {DecodedProperties(LZMA_FILTER_LZMA1EXT, properties), {LZMA_VLI_UNKNOWN, nullptr}};
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->ext_flags = allow_end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  // The size tells the decoder where the data ends when the stream has no end marker.
  lzma_set_ext_size(*options, size);
  return RawDecode(packed, filters, size);
}

Bytes DecodeLzmaToEndMarker(const Bytes& packed, const Bytes& properties) {
  lzma_filter filters[2] = {DecodedProperties(LZMA_FILTER_LZMA1, properties), {LZMA_VLI_UNKNOWN, nullptr}};
  // No plain size is given, so the capacity follows from the packed one: 1000 bytes give 4000, and
  // RawDecode adds 64.
  return RawDecode(packed, filters, packed.size() * 4);
}

Bytes DecodeLzma2(const Bytes& packed, const Bytes& properties) {
  lzma_filter filters[2] = {DecodedProperties(LZMA_FILTER_LZMA2, properties), {LZMA_VLI_UNKNOWN, nullptr}};
  return RawDecode(packed, filters, packed.size() * 4);
}
