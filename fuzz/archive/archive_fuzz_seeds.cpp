// Fills the archive fuzzer's seed folder: the corpus archives (from
// DECODER_CORPUS_DIR) and some made by the test-side writer, filter and BCJ2 folders
// among them.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

// Bytes with calls, jumps and Jcc forms among them, so that BCJ2 and the x86 filter
// convert some and leave others.
sevenz::Bytes CodeLike(size_t size) {
  sevenz::Bytes out = sevenz::SampleBytes(size, 4);
  for (size_t i = 0; i + 6 < size; i += 11) {
    const uint8_t op = static_cast<uint8_t>(i % 3 == 0 ? 0xE8 : i % 3 == 1 ? 0xE9 : 0x0F);
    out[i] = op;
    out[i + 1] = op == 0x0F ? 0x84 : static_cast<uint8_t>(i % 7 == 0 ? 0x40 : 0xF0);
  }
  return out;
}

// One file of code-like bytes in `folder`, named after it.
void SaveFolder(const std::filesystem::path& seeds, const std::string& name, const sevenz::FolderSpec& folder) {
  sevenz::ArchiveSpec s;
  s.folders = {folder};
  s.items = {sevenz::File(name, CodeLike(1500)), sevenz::File("b", sevenz::SampleBytes(200, 5))};
  Save(seeds / ("writer_" + name + ".7z"), sevenz::WriteArchive(s));
}

// Filters behind LZMA2, BCJ2 graphs in the real layout and in others, Delta, and
// chains stored out of order.
void SaveFilterFolders(const std::filesystem::path& seeds) {
  using namespace sevenz;
  for (BranchFilter f : {BranchFilter::X86, BranchFilter::PowerPc, BranchFilter::Ia64, BranchFilter::Arm,
                         BranchFilter::ArmThumb, BranchFilter::Sparc, BranchFilter::Arm64}) {
    SaveFolder(seeds, std::string("filter_") + BranchFilterName(f), Folder({Lzma2(), Branch(f)}));
  }
  SaveFolder(seeds, "filter_ARM64_offset", Folder({Lzma(), Branch(BranchFilter::Arm64, 0x12345678)}));
  SaveFolder(seeds, "filter_RISC-V_offset", Folder({Copy(), RawMethod(kMethodRiscV, {0, 0x10, 0, 0})}));
  SaveFolder(seeds, "filter_RISC-V", Folder({Lzma2(), RawMethod(kMethodRiscV)}));
  SaveFolder(seeds, "delta_4", Folder({Lzma2(), Delta(4)}));
  SaveFolder(seeds, "delta_x86_stored_reversed", [] {
    FolderSpec f = Folder({Lzma(), Branch(BranchFilter::X86), Delta(2)});
    f.stored_order = {2, 1, 0};
    return f;
  }());
  SaveFolder(seeds, "bcj2", Bcj2Folder());
  Bcj2Layout copies;
  copies.main = Lzma2();
  copies.call = Copy();
  copies.jump = Copy();
  copies.range = Copy();
  SaveFolder(seeds, "bcj2_range_coder", Bcj2Folder(copies));
  FolderSpec natural = GraphFolder(Bcj2(Bcj2Convert::All), {Lzma(), Copy(), Lzma2(), Copy()});
  natural.bind_pair_order = {2, 0, 3, 1};
  SaveFolder(seeds, "bcj2_natural_order", natural);
  // Chains inside the graph: BCJ2's main stream through Delta then LZMA2, and an x86
  // filter over BCJ2's output.
  FolderSpec deep = Bcj2Folder();
  deep.graph[2].coder = Delta(1);
  deep.graph[2].inputs = {FromCoder(4)};
  deep.graph.push_back(GraphCoder{Lzma2(), {FromPacked(0)}});
  deep.graph.push_back(GraphCoder{Branch(BranchFilter::X86), {FromCoder(3)}});
  SaveFolder(seeds, "bcj2_deep", deep);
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
  SaveFilterFolders(seeds);
  // One folder CRC for several files without CRCs of their own.
  sevenz::ArchiveSpec folderCrc = Tree();
  folderCrc.folders = {sevenz::Folder({sevenz::Copy()})};
  folderCrc.folders[0].crc = sevenz::CrcMode::Correct;
  for (sevenz::ItemSpec& item : folderCrc.items) item.crc = sevenz::CrcMode::Absent;
  Save(seeds / "writer_folder_crc.7z", sevenz::WriteArchive(folderCrc));
  // Declared sizes near the 64-bit limit.
  sevenz::ArchiveSpec huge;
  huge.folders = {sevenz::Folder({sevenz::Copy()}), sevenz::Folder({sevenz::Copy()})};
  huge.items = {sevenz::File("a", "aa", 0), sevenz::File("b", "bb", 1)};
  huge.items[0].size_override = uint64_t{1} << 63;
  huge.items[1].size_override = (uint64_t{1} << 63) - 1;
  Save(seeds / "writer_huge_sizes.7z", sevenz::WriteArchive(huge));
  // Two AES coders chained in the data folder and in the header's: both refused.
  sevenz::AesOptions other = aes;
  other.salt = {9, 8, 7};
  sevenz::ArchiveSpec twoKeys = Tree();
  twoKeys.folders = {sevenz::Folder({sevenz::Aes(aes), sevenz::Aes(other), sevenz::Lzma2()})};
  twoKeys.header.encoding = {sevenz::Aes(other), sevenz::Aes(aes), sevenz::Lzma()};
  Save(seeds / "writer_two_aes_coders.7z", sevenz::WriteArchive(twoKeys));
  return 0;
}
