// e2e-archives STAGE BLOCKS.7z FOLDERS.7z: packs the tree below STAGE twice for the
// end-to-end benchmark, as multi-threaded encoders write it: one LZMA2 folder of
// dictionary-reset blocks of 32 MiB (4 x an 8 MiB dictionary), and folders of about
// 32 MiB of whole files each (solid blocks limited in size), all with liblzma's
// preset 6 and the directories as items.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <thread>
#include <vector>

#include "bench/support/bench_support.h"
#include "tests/support/sevenz_writer.h"

namespace fs = std::filesystem;
using sevenz::Bytes;

namespace {

constexpr uint32_t kDictionary = 8u << 20;
constexpr uint64_t kBlock = 4 * uint64_t{kDictionary};

sevenz::LzmaOptions Options(uint64_t block_size) {
  sevenz::LzmaOptions o;
  o.dict_size = kDictionary;
  o.preset = 6;
  o.block_size = block_size;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s STAGE BLOCKS.7z FOLDERS.7z\n", argv[0]);
    return 2;
  }
  try {
    const fs::path stage = argv[1];
    std::vector<fs::path> dirs, files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(stage)) {
      if (e.is_directory()) dirs.push_back(e.path());
      else if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(dirs.begin(), dirs.end());
    std::sort(files.begin(), files.end());

    sevenz::ArchiveSpec blocks;
    for (const fs::path& d : dirs) blocks.items.push_back(sevenz::Dir(fs::relative(d, stage).generic_string()));
    sevenz::ArchiveSpec folders = blocks;
    // Whole files into folders until each holds a block's worth.
    std::vector<Bytes> folderData(1);
    uint64_t total = 0;
    for (const fs::path& f : files) {
      const Bytes data = ReadFileBytes(f.c_str());
      const std::string name = fs::relative(f, stage).generic_string();
      total += data.size();
      blocks.items.push_back(sevenz::File(name, data, 0));
      if (folderData.back().size() >= kBlock) folderData.emplace_back();
      folderData.back().insert(folderData.back().end(), data.begin(), data.end());
      folders.items.push_back(sevenz::File(name, data, static_cast<int>(folderData.size() - 1)));
    }
    blocks.folders = {sevenz::Folder({sevenz::Lzma2(Options(kBlock))})};

    // The folders' streams encoded side by side, then stored as they are.
    std::vector<Bytes> streams(folderData.size());
    std::vector<std::thread> encoders;
    for (size_t k = 0; k < folderData.size(); ++k)
      encoders.emplace_back([&, k] { streams[k] = sevenz::EncodeLzma2(folderData[k], Options(0)); });
    for (std::thread& t : encoders) t.join();
    for (Bytes& stream : streams) {
      sevenz::FolderSpec folder =
          sevenz::Folder({sevenz::RawMethod(sevenz::kMethodLzma2, {sevenz::Lzma2DictionaryByte(kDictionary)})});
      folder.edit_packed = [&stream](Bytes& packed) { packed = stream; };
      folders.folders.push_back(std::move(folder));
    }

    WriteFileBytes(argv[2], sevenz::WriteArchive(blocks));
    WriteFileBytes(argv[3], sevenz::WriteArchive(folders));
    std::printf("e2e-archives: %zu files, %llu MiB; %zu folders of about %llu MiB\n", files.size(),
                static_cast<unsigned long long>(total >> 20), streams.size(),
                static_cast<unsigned long long>(kBlock >> 20));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "e2e-archives: %s\n", e.what());
    return 1;
  }
}
