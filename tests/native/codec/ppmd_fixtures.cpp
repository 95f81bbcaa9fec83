// bsdtar as the PPMd encoder, and our archive reader to find its streams.
#include "ppmd_fixtures.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "codec/ppmd_decoder.h"
#include "tests/native/archive/archive_test_support.h"

namespace ppmd_test {
namespace {

// Makes PPMd test streams by running bsdtar in a temporary folder, then finds them by parsing the
// archive and slicing its bytes. A packing run writes the input, runs the shell command, reads the
// archive back and takes its folders apart; a step that fails throws std::runtime_error. The
// temporary folder lives as long as its object, so it is also removed when a later step throws.
// Decoding is a separate path that takes the properties, stream and size found this way.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp replaces the six X characters in place, so the template has to be a writable array
    // and not a pointer to a literal.
    char name[] = "/tmp/ppmd-test-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("no scratch folder");
    path_ = name;
  }
  ~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  // One check covers both a failed open and a failed write, because a stream that did not open is
  // already in a failed state.
  if (!f) throw std::runtime_error("cannot write " + path);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

void Run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string PackCommand(const std::string& dir, int level) {
  std::string options = "7zip:compression=ppmd";
  // A negative level leaves the option out. Level 5 gives
  // "7zip:compression=ppmd,7zip:compression-level=5".
  if (level >= 0) options += ",7zip:compression-level=" + std::to_string(level);
  // Changing into the folder first stores the file under the bare name "data", which is where
  // BsdtarExtracts looks for it below x.
  return "cd '" + dir + "' && bsdtar --format 7zip --options " + options + " -cf a.7z data";
}

}  // namespace

std::vector<PpmdFolder> PpmdFoldersOf(const Bytes& archive) {
  archive_test::OpenedArchive a;
  archive_test::OpenArchiveBytes(a, archive);
  if (a.fillStatus != S_OK) throw std::runtime_error("the archive does not read");
  std::vector<PpmdFolder> folders;
  for (size_t f = 0; f < a.db.FolderList.size(); ++f) {
    const ArchiveFolder& folder = a.db.FolderList[f];
    if (folder.Coders.size() != 1 || folder.Coders[0].MethodId != Bytes{3, 4, 1})
      throw std::runtime_error("not a PPMd folder");
    const uint32_t p = a.db.FolderFirstPacked[f];
    // Packed offsets count from the start of the packed data, not of the archive. With data
    // starting at 32, an offset of 100 and a size of 50, the stream is bytes 132 to 181.
    const uint64_t at = a.db.PackedDataStart + a.db.PackedOffsets[p];
    const uint64_t size = a.db.PackedSizes[p];
    // Must come before the slice below, since iterators beyond the end of the archive are
    // undefined behaviour.
    if (at + size > archive.size()) throw std::runtime_error("packed stream beyond the archive");
    PpmdFolder out;
    out.props = folder.Coders[0].Properties;
    out.packed.assign(archive.begin() + static_cast<std::ptrdiff_t>(at),
                      archive.begin() + static_cast<std::ptrdiff_t>(at + size));
    out.unpackSize = folder.GetUnpackSize();
    for (uint32_t i = a.db.FolderFirstFile[f]; i < a.db.FileList.size(); ++i) {
      const ArchiveFile& file = a.db.FileList[i];
      // Files without a folder may stand between the files of one folder, so they are skipped.
      // This test has to precede the next one, which would take them for the start of another
      // folder and end the list early.
      if (a.db.FileFolder[i] == ArchiveDatabase::NoFolder) continue;
      if (a.db.FileFolder[i] != f) break;
      out.files.emplace_back(file.Size, file.Crc);
    }
    folders.push_back(std::move(out));
  }
  return folders;
}

PpmdFolder PackWithBsdtar(const Bytes& data, int level) {
  ScratchDir dir;
  WriteFile(dir.path() + "/data", data);
  Run(PackCommand(dir.path(), level));
  std::vector<PpmdFolder> folders = PpmdFoldersOf(ReadFile(dir.path() + "/a.7z"));
  if (folders.size() != 1) throw std::runtime_error("not one folder");
  // An element of a vector is not moved on return by itself; without the move the packed bytes
  // would be copied.
  return std::move(folders[0]);
}

bool BsdtarExtracts(const Bytes& data, int level) {
  ScratchDir dir;
  WriteFile(dir.path() + "/data", data);
  Run(PackCommand(dir.path(), level));
  // Extraction goes to its own folder, so the comparison cannot read the input file by mistake. A
  // failing command throws; false means that the content differs.
  Run("cd '" + dir.path() + "' && mkdir x && bsdtar -xf a.7z -C x");
  return ReadFile(dir.path() + "/x/data") == data;
}

Bytes RealFiles(const std::string& dir, size_t size) {
  Bytes out;
  // A stack of folders still to visit. The last one pushed is read first, so subfolders are taken
  // in reverse name order.
  std::vector<std::string> pending{dir};
  while (!pending.empty() && out.size() < size) {
    const std::string d = pending.back();
    pending.pop_back();
    DIR* h = opendir(d.c_str());
    if (!h) continue;
    std::vector<std::string> names;
    while (dirent* e = readdir(h)) names.emplace_back(e->d_name);
    closedir(h);
    // readdir gives no fixed order; sorting makes an unchanged tree yield the same bytes on each
    // run.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      if (n == "." || n == ".." || out.size() >= size) continue;
      const std::string path = d + "/" + n;
      struct stat st;
      // lstat does not follow symbolic links, so a link is neither a folder nor a regular file
      // here and cannot lead the walk into a loop.
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        pending.push_back(path);
      } else if (S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (8 << 20)) {
        std::ifstream f(path, std::ios::binary);
        out.insert(out.end(), std::istreambuf_iterator<char>(f), {});
      }
    }
  }
  if (out.size() < size) throw std::runtime_error("not enough files under " + dir);
  // The last file may overshoot, so the result is cut to exactly `size` bytes.
  out.resize(size);
  return out;
}

DecodeOutcome DecodePpmd(const Bytes& props, const Bytes& stream, uint64_t unpackSize,
                         Feeding feeding) {
  PpmdDecoder decoder;
  const CodecResult init = decoder.Init(props.data(), props.size(), unpackSize);
  // Refused properties end the run with their own status before any input is fed.
  if (init != CodecResult::kOk) return DecodeOutcome{init, false, {}, 0};
  return DecodeInPieces(decoder, stream, feeding);
}

}  // namespace ppmd_test
