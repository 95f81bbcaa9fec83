// The branch filters and Delta in folders, each way the folder decoder runs an
// in-place coder: as the output coder behind LZMA2 (an output stage on LZMA2's
// writes), alone over the packed stream, and as a stage on the input of the LZMA
// coder that yields the output; and the properties, sizes and empty streams each
// method refuses.
#include <gtest/gtest.h>

#include "open_and_extract.h"
#include "tests/support/machine_code.h"
#include "tests/support/sevenz_writer.h"

namespace archive_test {
namespace {

using sevenz::BranchFilter;
using sevenz::CoderSpec;

struct Filter {
  const char* name;
  CoderSpec coder;
};

std::vector<Filter> Filters() {
  return {{"x86", sevenz::Branch(BranchFilter::X86)},
          {"PowerPC", sevenz::Branch(BranchFilter::PowerPc)},
          {"IA-64", sevenz::Branch(BranchFilter::Ia64)},
          {"ARM", sevenz::Branch(BranchFilter::Arm)},
          {"ARM-Thumb", sevenz::Branch(BranchFilter::ArmThumb)},
          {"SPARC", sevenz::Branch(BranchFilter::Sparc)},
          {"ARM64", sevenz::Branch(BranchFilter::Arm64)},
          {"ARM64 from 0x100000", sevenz::Branch(BranchFilter::Arm64, 0x100000)},
          {"Delta 4", sevenz::Delta(4)},
          {"Delta 256", sevenz::Delta(256)}};
}

// One folder holding `data` as two files (none, and no bytes, for empty data); its
// status and the files' bytes joined.
HRESULT ExtractFolder(const sevenz::FolderSpec& folder, const Bytes& data, Bytes* output) {
  sevenz::ArchiveSpec spec;
  spec.folders = {folder};
  const auto cut = data.begin() + static_cast<ptrdiff_t>(data.size() / 3);
  if (!data.empty())
    spec.items = {sevenz::File("a", Bytes(data.begin(), cut)), sevenz::File("b", Bytes(cut, data.end()))};
  OpenedArchive a;
  const ExtractedFiles files = OpenAndExtract(a, sevenz::WriteArchive(spec));
  if (files.folderStatus.size() != 1) return E_FAIL;
  output->clear();
  for (const Bytes& file : files.contents) output->insert(output->end(), file.begin(), file.end());
  return files.folderStatus[0];
}

TEST(FilterFolders, EveryFilterDecodesEachWayItRuns) {
  // Odd-sized, so the stream ends inside an instruction of every width.
  const Bytes code = sevenz::X86_64Code((1u << 18) + 3);
  for (const Filter& f : Filters()) {
    struct Way {
      const char* name;
      sevenz::FolderSpec folder;
    };
    const std::vector<Way> ways = {{"output, behind LZMA2", sevenz::Folder({sevenz::Lzma2(), f.coder})},
                                   {"alone over the packed stream", sevenz::Folder({f.coder})},
                                   {"stage on LZMA's input", sevenz::Folder({f.coder, sevenz::Lzma()})},
                                   {"output behind Copy, stored first", [&] {
                                      sevenz::FolderSpec s = sevenz::Folder({sevenz::Copy(), f.coder});
                                      s.stored_order = {1, 0};
                                      return s;
                                    }()}};
    for (const Way& way : ways) {
      SCOPED_TRACE(testing::Message() << f.name << ", " << way.name);
      Bytes output;
      EXPECT_EQ(ExtractFolder(way.folder, code, &output), S_OK);
      EXPECT_TRUE(output == code);
    }
  }
}

TEST(FilterFolders, RefusedPropertiesSizesAndEmptyStreamsAreSFalse) {
  const Bytes code = sevenz::X86_64Code(100000);
  auto withProps = [](CoderSpec c, Bytes props) {
    c.properties_override = props;
    return c;
  };
  auto declaring = [](CoderSpec c, uint64_t size) {
    c.unpack_size_override = size;
    return c;
  };
  struct Case {
    const char* name;
    sevenz::FolderSpec folder;
    Bytes data;
  };
  const std::vector<Case> cases = {
      {"x86 with a property byte", sevenz::Folder({sevenz::Lzma2(), withProps(sevenz::Branch(BranchFilter::X86), {0})}), code},
      {"SPARC with a start offset", sevenz::Folder({sevenz::Lzma2(), sevenz::Branch(BranchFilter::Sparc, 16)}), code},
      {"ARM64 with 3 property bytes", sevenz::Folder({sevenz::Lzma2(), withProps(sevenz::Branch(BranchFilter::Arm64), {0, 0, 0})}), code},
      {"ARM64 start offset not a multiple of 4", sevenz::Folder({sevenz::Lzma2(), withProps(sevenz::Branch(BranchFilter::Arm64), {2, 0, 0, 0})}), code},
      {"Delta without properties", sevenz::Folder({sevenz::Lzma2(), withProps(sevenz::Delta(4), {})}), code},
      {"Delta with 2 property bytes", sevenz::Folder({sevenz::Lzma2(), withProps(sevenz::Delta(4), {3, 0})}), code},
      {"filter declaring a byte more", sevenz::Folder({sevenz::Lzma2(), declaring(sevenz::Branch(BranchFilter::X86), code.size() + 1)}), code},
      {"filter declaring a byte less", sevenz::Folder({sevenz::Lzma2(), declaring(sevenz::Branch(BranchFilter::X86), code.size() - 1)}), code},
      {"filter input declaring a byte more", sevenz::Folder({declaring(sevenz::Branch(BranchFilter::Arm), code.size() + 1), sevenz::Lzma()}), code},
      {"filter over 0 bytes", sevenz::Folder({sevenz::Lzma2(), sevenz::Branch(BranchFilter::X86)}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes output;
    EXPECT_EQ(ExtractFolder(c.folder, c.data, &output), S_FALSE);
  }
}

}  // namespace
}  // namespace archive_test
