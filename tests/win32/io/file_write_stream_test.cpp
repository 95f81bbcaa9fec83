// The file stream under the writer, its status codes, and the CRC-32 stage.
#include "io/file_write_stream.h"

#include <gtest/gtest.h>

#include "codec/crc32.h"
#include "io/crc_output_stream.h"
#include "io/win32_status.h"
#include "file_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Win32StatusTest, LastErrorBecomesAStatus) {
  struct Row {
    DWORD error;
    uint32_t status;
  };
  const Row rows[] = {
      {0, 0x80004005u},           // no reason given: E_FAIL
      {ERROR_ACCESS_DENIED, 0x80070005u},
      {ERROR_DISK_FULL, 0x80070070u},
      {0x81234, 0x80071234u},     // only the low 16 bits fit the Win32 form
      {0x80030001u, 0x80030001u}, // already a failure status
  };
  for (const Row& row : rows) {
    SetLastError(row.error);
    EXPECT_EQ(static_cast<uint32_t>(StatusFromLastError()), row.status) << row.error;
  }
}

class FileWriteStreamTest : public ::testing::Test {
 protected:
  rig::TempDir folder_;
};

TEST_F(FileWriteStreamTest, WritesAtMost4MiBPerCall) {
  const std::wstring path = folder_ / L"big.bin";
  const std::string bytes = PatternBytes(kMaxFileWriteChunk + 12345);
  CRef<CFileWriteStream> stream(new CFileWriteStream());
  ASSERT_EQ(stream->Create(path.c_str()), S_OK);
  uint32_t done = 0;
  ASSERT_EQ(stream->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &done), S_OK);
  EXPECT_EQ(done, kMaxFileWriteChunk);
  ASSERT_EQ(stream->Write(bytes.data() + done, static_cast<uint32_t>(bytes.size() - done), &done),
            S_OK);
  EXPECT_EQ(done, 12345u);
  EXPECT_FALSE(FileIsClosed(path));
  EXPECT_EQ(ReadWholeFile(path), bytes);  // others may read meanwhile
  stream.Reset();                          // the last release closes the file
  EXPECT_TRUE(FileIsClosed(path));
}

TEST_F(FileWriteStreamTest, CreateTruncatesAndFailsWithoutTheFolder) {
  const std::wstring path = folder_ / L"old.bin";
  WriteWholeFile(path, "previous contents");
  CRef<CFileWriteStream> stream(new CFileWriteStream());
  ASSERT_EQ(stream->Create(path.c_str()), S_OK);
  EXPECT_EQ(ReadWholeFile(path), "");
  ASSERT_EQ(stream->Write("new", 3, nullptr), S_OK);

  // A second Create closes the first file before opening the next.
  ASSERT_EQ(stream->Create((folder_ / L"second.bin").c_str()), S_OK);
  EXPECT_TRUE(FileIsClosed(path));
  EXPECT_EQ(ReadWholeFile(path), "new");

  EXPECT_EQ(stream->Create((folder_ / L"missing\\x.bin").c_str()), E_FAIL);
  EXPECT_FALSE(FileExists(folder_ / L"missing"));
  EXPECT_TRUE(FileIsClosed(folder_ / L"second.bin"));
}

TEST_F(FileWriteStreamTest, FailedWriteGivesTheWin32ErrorAndItsCount) {
  CRef<CFileWriteStream> stream(new CFileWriteStream());  // no file: WriteFile fails
  uint32_t done = 77;
  const HRESULT status = stream->Write("abc", 3, &done);
  EXPECT_EQ(static_cast<uint32_t>(status) & 0xFFFF0000u, 0x80070000u) << std::hex << status;
  EXPECT_EQ(done, 0u);  // written even on failure
}

TEST_F(FileWriteStreamTest, SeekAndSetSizeKeepThePosition) {
  const std::wstring path = folder_ / L"sized.bin";
  CRef<CFileWriteStream> stream(new CFileWriteStream());
  ASSERT_EQ(stream->Create(path.c_str()), S_OK);
  const std::string bytes = PatternBytes(100);
  ASSERT_EQ(stream->Write(bytes.data(), 100, nullptr), S_OK);

  uint64_t position = 0;
  ASSERT_EQ(stream->Seek(10, kSeekSet, &position), S_OK);
  EXPECT_EQ(position, 10u);
  ASSERT_EQ(stream->Seek(-4, kSeekEnd, &position), S_OK);
  EXPECT_EQ(position, 96u);
  ASSERT_EQ(stream->Seek(-6, kSeekCurrent, &position), S_OK);
  EXPECT_EQ(position, 90u);

  ASSERT_EQ(stream->SetSize(50), S_OK);
  ASSERT_EQ(stream->Seek(0, kSeekCurrent, &position), S_OK);
  EXPECT_EQ(position, 90u);
  EXPECT_EQ(ReadWholeFile(path), bytes.substr(0, 50));
  ASSERT_EQ(stream->SetSize(200), S_OK);
  EXPECT_EQ(ReadWholeFile(path).size(), 200u);

  position = 5;
  EXPECT_EQ(stream->Seek(0, 3, &position), STG_E_INVALIDFUNCTION);
  const HRESULT beforeStart = stream->Seek(-1, kSeekSet, &position);
  EXPECT_EQ(static_cast<uint32_t>(beforeStart) & 0xFFFF0000u, 0x80070000u);
  EXPECT_EQ(position, 5u);

  void* out = nullptr;
  ASSERT_EQ(stream->QueryInterface(kIID_ISeekableOutputStream, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(static_cast<ISeekableOutputStream*>(stream.Get())));
  static_cast<ISeekableOutputStream*>(out)->Release();
  EXPECT_EQ(stream->QueryInterface(kIID_IInputStream, &out), E_NOINTERFACE);
}

TEST_F(FileWriteStreamTest, CrcStageFoldsOnlyTheAcceptedBytes) {
  CCrcOutputStream stage;
  stage.InitCrc();
  uint32_t done = 0;
  ASSERT_EQ(stage.Write("123456789", 9, &done), S_OK);  // no inner stream: all accepted
  EXPECT_EQ(done, 9u);
  EXPECT_EQ(stage.GetCrc(), 0xCBF43926u);

  // The file stream takes 4 MiB of a larger write; the CRC covers just those.
  const std::string bytes = PatternBytes(kMaxFileWriteChunk + 1000);
  CRef<CFileWriteStream> file(new CFileWriteStream());
  ASSERT_EQ(file->Create((folder_ / L"crc.bin").c_str()), S_OK);
  stage.SetStream(file.Get());
  stage.InitCrc();
  ASSERT_EQ(stage.Write(bytes.data(), static_cast<uint32_t>(bytes.size()), &done), S_OK);
  EXPECT_EQ(done, kMaxFileWriteChunk);
  EXPECT_EQ(stage.GetCrc(), Crc32(bytes.data(), kMaxFileWriteChunk));
  // The stage holds a counted reference; replacing it drops that one.
  file.Reset();
  EXPECT_FALSE(FileIsClosed(folder_ / L"crc.bin"));

  // A failing inner stream: its status comes back and nothing is folded.
  CRef<CFileWriteStream> closed(new CFileWriteStream());
  stage.SetStream(closed.Get());
  stage.InitCrc();
  EXPECT_NE(stage.Write(bytes.data(), 10, &done), S_OK);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(stage.GetCrc(), Crc32(nullptr, 0));
  EXPECT_TRUE(FileIsClosed(folder_ / L"crc.bin"));
  stage.SetStream(nullptr);
}

}  // namespace
