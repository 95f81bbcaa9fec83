// Resource limits of the archive reader and folder decoder against lying headers,
// over an in-memory archive: a declared dictionary far larger than the folder
// allocates only what the folder needs, a folder that declares more output than its
// data holds fails without sizing anything by the declaration, and packed data that
// lies beyond the archive's window (or past the end of the 64-bit range) ends with
// a failure code, never S_OK.
#include <gtest/gtest.h>

#include "largest_allocation.h"
#include "tests/native/archive/archive_test_support.h"
#include "tests/support/sevenz_writer.h"

namespace {

using archive_test::CCollectingOutStream;
using archive_test::DecodeFolderOf;
using archive_test::OpenArchiveBytes;
using archive_test::OpenedArchive;
using sevenz::ArchiveSpec;
using sevenz::Bytes;
using sevenz::ByteWriter;
using sevenz::CoderSpec;

// Far above what any folder of these tests needs (the LZMA probabilities for the
// largest lc + lp take 6 MiB), far below the sizes the headers claim.
constexpr size_t kAllocationCeiling = 16u << 20;
constexpr uint64_t kGiB = 1ull << 30;

// LZMA properties stored with `declared` as their dictionary size; the stream
// itself is encoded with a 64 KiB dictionary.
CoderSpec LzmaDeclaring(uint32_t declared) {
  sevenz::LzmaOptions small;
  small.dict_size = 1u << 16;
  CoderSpec coder = sevenz::Lzma(small);
  Bytes properties = sevenz::LzmaProperties(small);
  for (int i = 0; i < 4; ++i) properties[1 + i] = static_cast<uint8_t>(declared >> (8 * i));
  coder.properties_override = properties;
  return coder;
}

CoderSpec Lzma2Declaring(uint8_t code) {
  CoderSpec coder = sevenz::Lzma2();
  coder.properties_override = Bytes{code};
  return coder;
}

struct FolderRun {
  HRESULT open = E_FAIL, read = E_FAIL, fill = E_FAIL, decode = E_FAIL;
  Bytes output;
  size_t largestAllocation = 0;
};

// Opens the archive and decodes its first folder, measuring the largest request.
FolderRun OpenAndDecode(const Bytes& archive) {
  FolderRun run;
  OpenedArchive a;
  hostile::ResetLargestAllocation();
  OpenArchiveBytes(a, archive);
  run.open = a.openStatus;
  run.read = a.readStatus;
  run.fill = a.fillStatus;
  if (run.fill == S_OK && !a.db.FolderList.empty()) {
    CRef<CCollectingOutStream> out(new CCollectingOutStream());
    run.decode = DecodeFolderOf(a, 0, out.Get());
    run.output = out->bytes;
  }
  run.largestAllocation = hostile::LargestAllocation();
  return run;
}

// Guards: a hook that no longer sees the heap, which would let every ceiling below
// pass unseen. The request escapes through a volatile pointer so it is not elided.
TEST(LargestAllocation, SeesARequestOfOperatorNew) {
  static uint8_t* volatile escaped = nullptr;
  constexpr size_t kRequest = 2 * kAllocationCeiling;
  hostile::ResetLargestAllocation();
  escaped = new uint8_t[kRequest];
  EXPECT_GE(hostile::LargestAllocation(), kRequest);
  delete[] escaped;
}

// Guards: a window sized by the declared dictionary alone (1.5 GiB or 4 GiB - 1
// would not fit a 32-bit process beside anything else).
TEST(DeclaredDictionary, LargerThanTheFolderAllocatesOnlyWhatTheFolderNeeds) {
  const struct {
    const char* what;
    CoderSpec coder;
  } cases[] = {
      {"LZMA declaring 1.5 GiB", LzmaDeclaring(0x60000000u)},
      {"LZMA declaring 4 GiB - 1", LzmaDeclaring(0xFFFFFFFFu)},
      {"LZMA2 code 40 (4 GiB - 1)", Lzma2Declaring(40)},
      {"LZMA2 code 39 (3 GiB)", Lzma2Declaring(39)},
  };
  const Bytes content = sevenz::SampleBytes(300000, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveSpec s;
    s.folders = {sevenz::Folder({c.coder})};
    s.items = {sevenz::File("big-dictionary.bin", content)};
    const FolderRun run = OpenAndDecode(sevenz::WriteArchive(s));
    ASSERT_EQ(run.fill, S_OK);
    EXPECT_EQ(run.decode, S_OK);
    EXPECT_TRUE(run.output == content);
    EXPECT_LT(run.largestAllocation, kAllocationCeiling);
  }
}

// Guards: a folder whose declared unpacked size (and dictionary) is far beyond what
// its packed data yields must fail as corrupt data, and its window must not be
// sized by the declaration: a crafted header of a few bytes would otherwise take
// gigabytes of a 32-bit address space per folder.
TEST(DeclaredUnpackSize, BeyondTheDataFailsWithoutSizingByTheDeclaration) {
  const struct {
    const char* what;
    CoderSpec coder;
    uint64_t declared;
  } cases[] = {
      {"Copy declaring 2^62 bytes", sevenz::Copy(), 1ull << 62},
      {"LZMA (1.5 GiB dictionary) declaring 1.5 GiB", LzmaDeclaring(0x60000000u), 3 * kGiB / 2},
      {"LZMA (4 GiB - 1 dictionary) declaring 2^40 bytes", LzmaDeclaring(0xFFFFFFFFu), 1ull << 40},
      {"LZMA2 (code 40) declaring 3 GiB", Lzma2Declaring(40), 3 * kGiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveSpec s;
    s.folders = {sevenz::Folder({c.coder})};
    s.folders[0].unpack_size_override = c.declared;
    s.items = {sevenz::File("claims-more.bin", sevenz::SampleBytes(20000, 6))};
    const FolderRun run = OpenAndDecode(sevenz::WriteArchive(s));
    ASSERT_EQ(run.fill, S_OK);
    EXPECT_NE(run.decode, S_OK);
    // What was decoded before the data ran out is handed over: the few symbols
    // the range coder's last bytes still hold, nothing on the declaration's scale.
    EXPECT_LT(run.output.size(), 20000u + 4096u);
    EXPECT_LT(run.largestAllocation, kAllocationCeiling) << "declared " << c.declared;
  }
}

// One Copy folder of `packSize` packed bytes at PackPos `packPos`, holding one file
// of `unpackSize` bytes; `packed` is what actually follows the start header.
Bytes CopyArchive(uint64_t packPos, uint64_t packSize, uint64_t unpackSize, const Bytes& packed) {
  ByteWriter w;
  w.U8(sevenz::kHeader).U8(sevenz::kMainStreamsInfo);
  w.U8(sevenz::kPackInfo).Number(packPos).Number(1).U8(sevenz::kSize).Number(packSize).U8(sevenz::kEnd);
  w.U8(sevenz::kUnPackInfo).U8(sevenz::kFolder).Number(1).U8(0).Number(1).U8(0x01).U8(0x00);
  w.U8(sevenz::kCodersUnPackSize).Number(unpackSize).U8(sevenz::kEnd);
  w.U8(sevenz::kEnd);
  w.U8(sevenz::kFilesInfo).Number(1).Property(sevenz::kName, ByteWriter().U8(0).Name(u"f").Take()).U8(sevenz::kEnd);
  w.U8(sevenz::kEnd);
  return sevenz::WrapHeader(packed, w.Take());
}

// Guards: reads past the window reported as data, offsets that wrap around 2^64,
// and seeks beyond the signed 64-bit range.
TEST(PackedData, BeyondTheWindowEndsWithAFailureCode) {
  const Bytes packed = sevenz::SampleBytes(64, 7);
  const struct {
    const char* what;
    uint64_t packPos, packSize, unpackSize;
  } cases[] = {
      {"packed stream starts past the end", 1ull << 20, 64, 64},
      {"packed stream starts at 2^40", 1ull << 40, 64, 64},
      {"packed stream starts past 2^63", (1ull << 63) + 5, 64, 64},
      {"packed stream ends past the end", 0, 1ull << 30, 1ull << 30},
      {"packed size reaches past 2^64", 16, UINT64_MAX - 20, 64},
      {"packed stream just past the 64-bit range", UINT64_MAX - 31 - 32, 64, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FolderRun run = OpenAndDecode(CopyArchive(c.packPos, c.packSize, c.unpackSize, packed));
    ASSERT_EQ(run.open, S_OK);
    // Refused while the header is read, or failing when the folder is decoded.
    const bool refused = run.read == S_FALSE || run.fill == S_FALSE;
    EXPECT_TRUE(refused || (run.fill == S_OK && run.decode != S_OK))
        << "read " << run.read << " fill " << run.fill << " decode " << run.decode;
    EXPECT_LT(run.largestAllocation, kAllocationCeiling);
  }
}

}  // namespace
