// Fills the archive fuzzer's seed folder: the corpus archives (from
// DECODER_CORPUS_DIR) and a few made by the test-side writer.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/support/sevenz_writer.h"

namespace {

void Save(const std::filesystem::path& path, const sevenz::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

sevenz::ArchiveSpec Tree() {
  sevenz::ArchiveSpec s;
  s.items = {sevenz::Dir("d"), sevenz::File("d/a", sevenz::SampleBytes(2000, 1)), sevenz::EmptyFile("e"),
             sevenz::File("b", sevenz::SampleBytes(300, 2)), sevenz::Anti("x")};
  s.items[1].mtime = sevenz::FileTimeFromUnix(1000);
  s.items[3].attributes = sevenz::kAttrArchive;
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::filesystem::path seeds = argv[argc - 1];
  std::filesystem::create_directories(seeds);
  if (const char* corpus = std::getenv("DECODER_CORPUS_DIR")) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(corpus) / "archives", ec))
      std::filesystem::copy_file(entry.path(), seeds / entry.path().filename(),
                                 std::filesystem::copy_options::overwrite_existing, ec);
  }
  sevenz::AesOptions aes;
  aes.cycles_power = 6;
  sevenz::ArchiveSpec plain = Tree();
  Save(seeds / "writer_plain.7z", sevenz::WriteArchive(plain));
  sevenz::ArchiveSpec encoded = Tree();
  encoded.header.encoding = {sevenz::Lzma()};
  encoded.folders = {sevenz::Folder({sevenz::Copy(), sevenz::Lzma()})};
  Save(seeds / "writer_encoded_chain.7z", sevenz::WriteArchive(encoded));
  sevenz::ArchiveSpec encrypted = Tree();
  encrypted.folders = {sevenz::EncryptedFolder(sevenz::Lzma2(), aes)};
  encrypted.header.encoding = sevenz::EncryptedFolder(sevenz::Lzma(), aes).chain;
  Save(seeds / "writer_encrypted.7z", sevenz::WriteArchive(encrypted));
  sevenz::ArchiveSpec stub = Tree();
  stub.envelope.prefix = sevenz::SampleBytes(700, 3);
  Save(seeds / "writer_stub.7z", sevenz::WriteArchive(stub));
  sevenz::ArchiveSpec unfinished = Tree();
  unfinished.envelope.zero_start_header = true;
  Save(seeds / "writer_unfinished.7z", sevenz::WriteArchive(unfinished));
  return 0;
}
