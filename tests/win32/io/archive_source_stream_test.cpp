// The archive source stream over a real file: a window at an offset, seeks from
// every origin, reads that stop at the window's end, failures,
// positions above 4 GiB, and the two views.
#include "io/archive_source_stream.h"

#include <gtest/gtest.h>

#include "host_recorders.h"
#include "file_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint64_t kWindowStart = 100;
constexpr uint64_t kWindowSize = 1000;
constexpr uint64_t kTrailing = 50;  // bytes of the host's file after the window

class SourceStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    contents_ = PatternBytes(kWindowStart + kWindowSize + kTrailing, 3);
    path_ = folder_ / L"host.bin";
    WriteWholeFile(path_, contents_);
    handle_ = Open(GENERIC_READ);
    ASSERT_NE(handle_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    stream_.Reset();
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  HANDLE Open(DWORD access) const {
    return CreateFileW(path_.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  void MakeStream(IArchiveReadObserver* observer, uint64_t start = kWindowStart,
                  uint64_t size = kWindowSize) {
    stream_ = CArchiveSourceStream::Create(handle_, start, size, observer);
  }
  // Bytes of the host's file at a window position.
  std::string WindowBytes(uint64_t position, size_t count) const {
    return contents_.substr(static_cast<size_t>(kWindowStart + position), count);
  }
  uint64_t HandlePosition() const {
    LONG high = 0;
    const DWORD low = SetFilePointer(handle_, 0, &high, FILE_CURRENT);
    return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
  }

  rig::TempDir folder_;
  std::wstring path_;
  std::string contents_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  RecordingObserver observer_;
  CRef<CArchiveSourceStream> stream_;
};

TEST_F(SourceStreamTest, SetupMovesToTheWindowStartThenStarts) {
  MakeStream(&observer_);
  EXPECT_EQ(HandlePosition(), kWindowStart);
  ASSERT_EQ(observer_.calls.size(), 1u);
  EXPECT_EQ(observer_.calls[0].kind, 'T');

  uint64_t position = 77;
  EXPECT_EQ(stream_->Seek(0, kSeekCurrent, &position), S_OK);
  EXPECT_EQ(position, 0u);
  char bytes[4];
  uint32_t got = 0;
  EXPECT_EQ(stream_->Read(bytes, sizeof bytes, &got), S_OK);
  EXPECT_EQ(std::string(bytes, got), WindowBytes(0, 4));
  ASSERT_EQ(observer_.calls.size(), 3u);
  EXPECT_EQ(observer_.calls[1].kind, 'S');
  EXPECT_EQ(observer_.calls[1].value, 0u);
  EXPECT_EQ(observer_.calls[2].kind, 'R');
  EXPECT_EQ(observer_.calls[2].value, 4u);
  EXPECT_EQ(observer_.calls[2].data, static_cast<const void*>(bytes));
  EXPECT_EQ(observer_.calls[2].bytes, WindowBytes(0, 4));
}

TEST_F(SourceStreamTest, SeeksFromEveryOriginCountFromTheWindowStart) {
  MakeStream(&observer_);
  struct Row {
    int64_t offset;
    uint32_t origin;
    uint64_t expected;
  };
  // One after another: origin 1 counts from the row before.
  const Row rows[] = {
      {10, kSeekSet, 10},  {5, kSeekCurrent, 15},      {-3, kSeekCurrent, 12},
      {0, kSeekEnd, 1000}, {-4, kSeekEnd, 996},        {2000, kSeekSet, 2000},
      {0, kSeekSet, 0},    {-100, kSeekCurrent, UINT64_MAX - 99},  // the file's start
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    observer_.calls.clear();
    uint64_t position = 0;
    ASSERT_EQ(stream_->Seek(row.offset, row.origin, &position), S_OK);
    EXPECT_EQ(position, row.expected);
    EXPECT_EQ(HandlePosition(), kWindowStart + row.expected);
    ASSERT_EQ(observer_.calls.size(), 1u);
    EXPECT_EQ(observer_.calls[0].kind, 'S');
    EXPECT_EQ(observer_.calls[0].value, static_cast<uint32_t>(row.expected));
  }
}

// With or without an observer: the same results, minus the calls.
TEST_F(SourceStreamTest, SeekFromTheEndThenReadGivesTheWindowsLastBytes) {
  for (IArchiveReadObserver* observer : {static_cast<IArchiveReadObserver*>(&observer_),
                                         static_cast<IArchiveReadObserver*>(nullptr)}) {
    observer_.calls.clear();
    MakeStream(observer);
    EXPECT_EQ(HandlePosition(), kWindowStart);
    uint64_t position = 0;
    ASSERT_EQ(stream_->Seek(-16, kSeekEnd, &position), S_OK);
    EXPECT_EQ(position, kWindowSize - 16);
    char bytes[16];
    uint32_t got = 0;
    ASSERT_EQ(stream_->Read(bytes, sizeof bytes, &got), S_OK);
    EXPECT_EQ(std::string(bytes, got), WindowBytes(kWindowSize - 16, 16));
    EXPECT_EQ(stream_->Seek(-1000, kSeekSet, nullptr), E_FAIL);
    EXPECT_EQ(observer_.calls.size(), observer ? 3u : 0u);  // start, seek, read
  }
}

// The host's bytes after the window (or before it) are not the archive's: a read
// stops at the window's end and gives nothing outside it, wherever a seek went.
TEST_F(SourceStreamTest, ReadsStopAtTheWindowsEnd) {
  MakeStream(&observer_);
  ASSERT_EQ(stream_->Seek(-10, kSeekEnd, nullptr), S_OK);
  char bytes[100];
  uint32_t got = 0;
  ASSERT_EQ(stream_->Read(bytes, 4, &got), S_OK);
  EXPECT_EQ(std::string(bytes, got), WindowBytes(kWindowSize - 10, 4));
  ASSERT_EQ(stream_->Read(bytes, sizeof bytes, &got), S_OK);
  EXPECT_EQ(std::string(bytes, got), WindowBytes(kWindowSize - 6, 6));

  // At the window's end: success, 0 bytes, and the observer still told.
  observer_.calls.clear();
  got = 99;
  ASSERT_EQ(stream_->Read(bytes, sizeof bytes, &got), S_OK);
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(observer_.calls.size(), 1u);
  EXPECT_EQ(observer_.calls[0].kind, 'R');
  EXPECT_EQ(observer_.calls[0].value, 0u);
  EXPECT_EQ(observer_.calls[0].data, static_cast<const void*>(bytes));

  // A window the system cannot move to (past 2^63): the pointer stays where it
  // was, inside the host's file but not in the window.
  CRef<CArchiveSourceStream> beyond = CArchiveSourceStream::Create(handle_, 1ull << 63, kWindowSize, nullptr);
  got = 99;
  ASSERT_EQ(beyond->Read(bytes, sizeof bytes, &got), S_OK);
  EXPECT_EQ(got, 0u);

  struct Row {
    int64_t offset;
    uint32_t origin;
  };
  // Past the end, into the host's trailing bytes; before the start, into its stub.
  for (const Row& row : {Row{5, kSeekEnd}, Row{static_cast<int64_t>(kWindowSize), kSeekSet}, Row{-50, kSeekSet},
                         Row{-1, kSeekSet}}) {
    SCOPED_TRACE(row.offset);
    ASSERT_EQ(stream_->Seek(row.offset, row.origin, nullptr), S_OK);
    got = 99;
    ASSERT_EQ(stream_->Read(bytes, sizeof bytes, &got), S_OK);
    EXPECT_EQ(got, 0u);
  }
}

TEST_F(SourceStreamTest, FailuresTellNobodyAndLeaveResultsAlone) {
  MakeStream(&observer_);
  observer_.calls.clear();

  uint64_t position = 1234;
  EXPECT_EQ(stream_->Seek(-static_cast<int64_t>(kWindowStart) - 1, kSeekSet, &position), E_FAIL);
  EXPECT_EQ(stream_->Seek(0, 3, &position), STG_E_INVALIDFUNCTION);
  EXPECT_EQ(position, 1234u);

  // A handle without read access makes ReadFile fail.
  HANDLE writeOnly = Open(GENERIC_WRITE);
  ASSERT_NE(writeOnly, INVALID_HANDLE_VALUE);
  CRef<CArchiveSourceStream> stream = CArchiveSourceStream::Create(writeOnly, 0, 10, &observer_);
  observer_.calls.clear();
  char bytes[8];
  uint32_t got = 4321;
  EXPECT_EQ(stream->Read(bytes, sizeof bytes, &got), E_FAIL);
  EXPECT_EQ(got, 4321u);
  EXPECT_TRUE(observer_.calls.empty());
  stream.Reset();
  CloseHandle(writeOnly);
}

TEST_F(SourceStreamTest, PositionsAbove4GiBKeep64BitsAndTellTheLowHalf) {
  // The pointer may lie far past the file's end: only reads care, and they get 0 bytes.
  constexpr uint64_t kFarStart = 5ull << 30;
  MakeStream(&observer_, kFarStart, 1ull << 33);
  EXPECT_EQ(HandlePosition(), kFarStart);

  struct Row {
    int64_t offset;
    uint32_t origin;
    uint64_t expected;
  };
  const Row rows[] = {
      {(1ll << 32) + 7, kSeekSet, (1ull << 32) + 7},
      {0, kSeekEnd, 1ull << 33},
      // An absolute low half of 0xFFFFFFFF is a position, not a failure.
      {static_cast<int64_t>(0x1FFFFFFFFull - kFarStart), kSeekSet, 0x1FFFFFFFFull - kFarStart},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    observer_.calls.clear();
    SetLastError(ERROR_ACCESS_DENIED);  // left over from elsewhere; must not read as a failure
    uint64_t position = 0;
    ASSERT_EQ(stream_->Seek(row.offset, row.origin, &position), S_OK);
    EXPECT_EQ(position, row.expected);
    EXPECT_EQ(HandlePosition(), kFarStart + row.expected);
    ASSERT_EQ(observer_.calls.size(), 1u);
    EXPECT_EQ(observer_.calls[0].value, static_cast<uint32_t>(row.expected));
  }
  char byte;
  uint32_t got = 9;
  EXPECT_EQ(stream_->Read(&byte, 1, &got), S_OK);
  EXPECT_EQ(got, 0u);
}

TEST_F(SourceStreamTest, TwoViewsShareOneCount) {
  CArchiveSourceStream* stream = CArchiveSourceStream::Create(handle_, kWindowStart, kWindowSize,
                                                              &observer_);
  IInputStream* input = stream;
  EXPECT_EQ(input->AddRef(), 1u);

  void* out = nullptr;
  ASSERT_EQ(input->QueryInterface(kIID_IStreamLength, &out), S_OK);
  IStreamLength* length = static_cast<IStreamLength*>(out);
  EXPECT_NE(static_cast<void*>(length), static_cast<void*>(input));
  ASSERT_EQ(stream->Seek(5, kSeekSet, nullptr), S_OK);
  uint64_t size = 0;
  EXPECT_EQ(length->GetSize(&size), S_OK);
  EXPECT_EQ(size, kWindowSize);  // the window's, not the file's, whatever the position

  // Both views answer for the whole object.
  for (const InterfaceId& iid : {kIID_IUnknown, kIID_IInputStream}) {
    out = nullptr;
    ASSERT_EQ(length->QueryInterface(iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<void*>(input));
    EXPECT_EQ(input->Release(), 2u);
  }
  out = &size;
  EXPECT_EQ(input->QueryInterface(kIID_IOutputStream, &out), E_NOINTERFACE);
  EXPECT_EQ(out, static_cast<void*>(&size));

  EXPECT_EQ(length->AddRef(), 3u);
  EXPECT_EQ(length->Release(), 2u);
  EXPECT_EQ(length->Release(), 1u);
  EXPECT_EQ(input->Release(), 0u);
}

}  // namespace
