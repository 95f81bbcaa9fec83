// The folder file writer on real files: cutting one folder's bytes into files,
// chunks and stop queries, CRC-32 and times on completion, names it refuses, low
// space, and bytes beyond the last item.
#include "io/folder_file_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/crc32.h"
#include "host_recorders.h"
#include "file_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

enum class Crc { Right, Wrong, Absent };

// Times far from today, so the system's own values cannot match them.
constexpr uint64_t kCreated = 0x01C0000000000000ull;
constexpr uint64_t kAccessed = 0x01C1000000000000ull;
constexpr uint64_t kWritten = 0x01C2000000000000ull;

FileTimes StoredTimes(bool created, bool accessed, bool written) {
  FileTimes times;
  times.Created = {kCreated, created};
  times.LastAccess = {kAccessed, accessed};
  times.LastWrite = {kWritten, written};
  return times;
}

struct FileTimesOnDisk {
  uint64_t created, accessed, written;
};

FileTimesOnDisk ReadFileTimes(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  FILETIME c{}, a{}, w{};
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(GetFileTime(file, &c, &a, &w));
  CloseHandle(file);
  auto join = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return {join(c), join(a), join(w)};
}

// Whether the scratch volume keeps a creation time set on a file: Wine on most
// Linux file systems has nowhere to store one.
bool VolumeKeepsCreationTimes(const std::wstring& probePath) {
  HANDLE file = CreateFileW(probePath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE);
  FILETIME created = {static_cast<DWORD>(kCreated), static_cast<DWORD>(kCreated >> 32)};
  SetFileTime(file, &created, nullptr, nullptr);
  CloseHandle(file);
  const bool kept = ReadFileTimes(probePath).created == kCreated;
  DeleteFileW(probePath.c_str());
  return kept;
}

class FolderFileWriterTest : public ::testing::Test {
 protected:
  uint32_t AddFile(const std::u16string& name, const std::string& contents, Crc crc = Crc::Right,
                   FileTimes times = FileTimes()) {
    ArchiveFile file;
    file.Name = name;
    file.Size = contents.size();
    file.HasData = !contents.empty();
    file.CrcPresent = crc != Crc::Absent;
    file.Crc = Crc32(contents.data(), contents.size()) ^ (crc == Crc::Wrong ? 1u : 0u);
    db_.FileList.push_back(file);
    db_.Times.push_back(times);
    folderBytes_ += contents;
    return static_cast<uint32_t>(db_.FileList.size() - 1);
  }
  void AddDirectory(const std::u16string& name) {
    ArchiveFile dir;
    dir.Name = name;
    dir.IsDirectory = true;
    db_.FileList.push_back(dir);
    db_.Times.push_back(FileTimes());
  }
  void StartWriter(IDiskSpaceHandler* handler = nullptr, uint32_t first = 0) {
    writer_ = new CFolderFileWriter(&progress_, handler, &FakeVolume::Query, &volume_);
    writer_->StartFolder(dest_.c_str(), &db_, first);
  }
  HRESULT WriteAll(uint32_t* processed = nullptr) {
    return writer_->Write(folderBytes_.data(), static_cast<uint32_t>(folderBytes_.size()), processed);
  }
  std::wstring PathOf(const std::wstring& relative) const { return folder_ / relative; }

  rig::TempDir folder_;
  std::wstring dest_ = folder_.path();
  ArchiveDatabase db_;
  std::string folderBytes_;  // the folder's unpacked bytes, item after item
  ScriptedProgress progress_;
  FakeVolume volume_;
  CRef<CFolderFileWriter> writer_;
};

TEST_F(FolderFileWriterTest, CutsTheBytesIntoEachFileInOrderHoweverTheyArrive) {
  // The same folder written at once, byte by byte, and in pieces that straddle files.
  for (const uint32_t piece : {0u, 1u, 3u, 6u}) {
    SCOPED_TRACE(piece);
    db_ = ArchiveDatabase();
    folderBytes_.clear();
    AddFile(u"a.txt", "alpha");
    AddDirectory(u"d");
    AddFile(u"empty", "");  // follows a file of the folder: passed over, never created
    AddFile(u"b.txt", "bravo!!");
    AddFile(u"c.txt", "cee", Crc::Absent);
    progress_.stopQueries = 0;
    volume_.asked.clear();
    DeleteFileW(PathOf(L"empty").c_str());
    StartWriter();

    const uint32_t total = static_cast<uint32_t>(folderBytes_.size());
    const uint32_t step = piece == 0 ? total : piece;
    for (uint32_t at = 0; at < total; at += step) {
      const uint32_t count = std::min(step, total - at);
      uint32_t processed = 0;
      ASSERT_EQ(writer_->Write(folderBytes_.data() + at, count, &processed), S_OK);
      EXPECT_EQ(processed, count);
    }
    EXPECT_EQ(ReadWholeFile(PathOf(L"a.txt")), "alpha");
    EXPECT_EQ(ReadWholeFile(PathOf(L"b.txt")), "bravo!!");
    EXPECT_EQ(ReadWholeFile(PathOf(L"c.txt")), "cee");
    for (const wchar_t* name : {L"a.txt", L"b.txt", L"c.txt"}) EXPECT_TRUE(FileIsClosed(PathOf(name)));
    EXPECT_FALSE(FileExists(PathOf(L"empty")));
    EXPECT_EQ(writer_->CurrentItemIndex(), db_.FileList.size());
    EXPECT_EQ(volume_.asked.size(), 1u);  // one probe: its count covers the three files
    // Asked before each file and each piece that goes on within a file.
    if (piece == 0) {
      EXPECT_EQ(progress_.stopQueries, 3);
    }
  }
}

// With a closer, a completed file's handle goes to it after the CRC check and the
// times, and Finish closes them all; a file failing its CRC stays the writer's.
TEST_F(FolderFileWriterTest, ACloserClosesTheCompletedFiles) {
  const FileTimes times = StoredTimes(false, false, true);
  AddFile(u"one.txt", "first", Crc::Right, times);
  AddFile(u"two.txt", "second", Crc::Right, times);
  AddFile(u"bad.txt", "third", Crc::Wrong);
  CFileCloser closer;
  StartWriter();
  writer_->SetFileCloser(&closer);
  EXPECT_EQ(WriteAll(), E_FAIL);
  closer.Finish();
  for (const wchar_t* name : {L"one.txt", L"two.txt"}) {
    EXPECT_TRUE(FileIsClosed(PathOf(name)));
    EXPECT_EQ(ReadFileTimes(PathOf(name)).written, kWritten);
  }
  EXPECT_EQ(ReadWholeFile(PathOf(L"two.txt")), "second");
  EXPECT_FALSE(FileIsClosed(PathOf(L"bad.txt")));
  writer_ = nullptr;
  EXPECT_TRUE(FileIsClosed(PathOf(L"bad.txt")));
}

TEST_F(FolderFileWriterTest, AWriteEndingAtAFilesLastByteCompletesItThere) {
  AddFile(u"one", "1111", Crc::Right, StoredTimes(true, true, true));
  AddFile(u"two", "2222");
  StartWriter();
  ASSERT_EQ(writer_->Write("1111", 4, nullptr), S_OK);
  EXPECT_EQ(writer_->CurrentItemIndex(), 1u);
  EXPECT_TRUE(FileIsClosed(PathOf(L"one")));
  EXPECT_EQ(ReadFileTimes(PathOf(L"one")).written, kWritten);
  EXPECT_FALSE(FileExists(PathOf(L"two")));  // opened by the next call's first byte

  // 0 bytes do nothing at all: no stop query, no file.
  uint32_t processed = 9;
  EXPECT_EQ(writer_->Write(nullptr, 0, &processed), S_OK);
  EXPECT_EQ(processed, 0u);
  EXPECT_EQ(progress_.stopQueries, 1);
  EXPECT_FALSE(FileExists(PathOf(L"two")));

  // A stop before the next file is opened leaves it uncreated.
  progress_.stopAtQuery = 2;
  EXPECT_EQ(writer_->Write("2222", 4, &processed), E_ABORT);
  EXPECT_FALSE(FileExists(PathOf(L"two")));
  progress_.stopAtQuery = 0;

  // The second table entry writes like the first.
  ASSERT_EQ(writer_->WritePart("2222", 4, &processed), S_OK);
  EXPECT_EQ(processed, 4u);
  EXPECT_EQ(ReadWholeFile(PathOf(L"two")), "2222");
  EXPECT_EQ(progress_.stopQueries, 3);
}

TEST_F(FolderFileWriterTest, LargeWritesGoOutInChunksWithAStopQueryBeforeEach) {
  const std::string big = PatternBytes(2 * kMaxFileWriteChunk + 5);
  AddFile(u"big.bin", big);
  StartWriter();
  uint32_t processed = 0;
  ASSERT_EQ(WriteAll(&processed), S_OK);
  EXPECT_EQ(processed, big.size());
  EXPECT_EQ(progress_.stopQueries, 3);
  EXPECT_EQ(ReadWholeFile(PathOf(L"big.bin")), big);

  // A stop before the third chunk leaves the first two in the open file.
  progress_.stopQueries = 0;
  progress_.stopAtQuery = 3;
  StartWriter();
  processed = 7;
  EXPECT_EQ(WriteAll(&processed), E_ABORT);
  EXPECT_EQ(processed, 7u);
  EXPECT_EQ(ReadWholeFile(PathOf(L"big.bin")), big.substr(0, 2 * kMaxFileWriteChunk));
  EXPECT_FALSE(FileIsClosed(PathOf(L"big.bin")));
  writer_.Reset();  // the last release closes it
  EXPECT_TRUE(FileIsClosed(PathOf(L"big.bin")));
}

TEST_F(FolderFileWriterTest, SizesOf4GiBAndMoreCountIn64Bits) {
  // Cut to 32 bits, the size would read as 3 and end the file early.
  AddFile(u"huge.bin", "", Crc::Absent);
  db_.FileList[0].Size = (1ull << 32) + 3;
  StartWriter();
  const std::string bytes = PatternBytes(10);
  ASSERT_EQ(writer_->Write(bytes.data(), 10, nullptr), S_OK);
  EXPECT_EQ(writer_->CurrentItemIndex(), 0u);
  EXPECT_EQ(ReadWholeFile(PathOf(L"huge.bin")), bytes);
  EXPECT_FALSE(FileIsClosed(PathOf(L"huge.bin")));
}

TEST_F(FolderFileWriterTest, StoredTimesLandOnTheFileAndAbsentOnesStayTheSystems) {
  AddFile(u"all", "x", Crc::Right, StoredTimes(true, true, true));
  AddFile(u"some", "y", Crc::Right, StoredTimes(false, false, true));
  StartWriter();
  ASSERT_EQ(WriteAll(), S_OK);
  const FileTimesOnDisk all = ReadFileTimes(PathOf(L"all"));
  if (VolumeKeepsCreationTimes(PathOf(L"probe"))) {
    EXPECT_EQ(all.created, kCreated);
  }
  EXPECT_EQ(all.accessed, kAccessed);
  EXPECT_EQ(all.written, kWritten);
  const FileTimesOnDisk some = ReadFileTimes(PathOf(L"some"));
  EXPECT_NE(some.created, kCreated);
  EXPECT_NE(some.accessed, kAccessed);
  EXPECT_EQ(some.written, kWritten);
}

TEST_F(FolderFileWriterTest, AWrongCrcFailsAfterTheLastByteAndKeepsTheBytes) {
  const std::string bytes = PatternBytes(1000);
  AddFile(u"bad.bin", bytes, Crc::Wrong, StoredTimes(true, true, true));
  AddFile(u"next.bin", "next");
  StartWriter();
  // All but the last byte: no verdict yet.
  ASSERT_EQ(writer_->Write(bytes.data(), 999, nullptr), S_OK);
  uint32_t processed = 55;
  EXPECT_EQ(writer_->Write(bytes.data() + 999, 1, &processed), E_FAIL);
  EXPECT_EQ(processed, 55u);
  EXPECT_EQ(writer_->CurrentItemIndex(), 0u);
  EXPECT_EQ(ReadWholeFile(PathOf(L"bad.bin")), bytes);
  EXPECT_NE(ReadFileTimes(PathOf(L"bad.bin")).written, kWritten);
  EXPECT_FALSE(FileIsClosed(PathOf(L"bad.bin")));
  EXPECT_FALSE(FileExists(PathOf(L"next.bin")));

  // The next folder closes it.
  writer_->StartFolder(dest_.c_str(), &db_, 1);
  EXPECT_TRUE(FileIsClosed(PathOf(L"bad.bin")));
  ASSERT_EQ(writer_->Write("next", 4, nullptr), S_OK);
  EXPECT_EQ(ReadWholeFile(PathOf(L"next.bin")), "next");
}

TEST_F(FolderFileWriterTest, CreatesNoFolders) {
  AddFile(u"a/b/c.txt", "abc");
  StartWriter();
  EXPECT_EQ(WriteAll(), E_FAIL);
  EXPECT_FALSE(FileExists(PathOf(L"a")));

  ASSERT_TRUE(CreateDirectoryW(PathOf(L"a").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(PathOf(L"a\\b").c_str(), nullptr));
  dest_ += L"\\";  // a trailing backslash gives the same path
  StartWriter();
  ASSERT_EQ(WriteAll(), S_OK);
  EXPECT_EQ(ReadWholeFile(PathOf(L"a\\b\\c.txt")), "abc");
}

TEST_F(FolderFileWriterTest, RefusesNamesThatLeaveTheFolderNameADeviceOrDoNotFit) {
  ASSERT_TRUE(CreateDirectoryW(PathOf(L"dest").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(PathOf(L"dest\\sub").c_str(), nullptr));
  dest_ = PathOf(L"dest\\sub");
  const std::u16string names[] = {
      u"../x", u"..\\x", u"a/../../x", u"..", u"sub/../x",
      u"NUL",  // a device element: the data would go to the device
      std::u16string(600, u'n'),  // would overrun the 512-character path buffer
  };
  for (const std::u16string& name : names) {
    SCOPED_TRACE(name.size());
    db_ = ArchiveDatabase();
    folderBytes_.clear();
    AddFile(name, "evil");
    StartWriter();
    EXPECT_EQ(WriteAll(), E_FAIL);
    EXPECT_EQ(writer_->CurrentItemIndex(), 0u);
  }
  EXPECT_FALSE(FileExists(PathOf(L"x")));
  EXPECT_FALSE(FileExists(PathOf(L"dest\\x")));
  EXPECT_FALSE(FileExists(PathOf(L"dest\\sub\\x")));
}

TEST_F(FolderFileWriterTest, LowSpaceAsksTheHandlerBeforeTheFileExists) {
  const std::string bytes = PatternBytes(300);
  struct Row {
    bool hasHandler;
    int32_t answer;
    HRESULT expected;
  };
  // The answer is tested as a whole 32-bit value: 0x100 means go on.
  const Row rows[] = {{false, 0, E_ABORT}, {true, 0, E_ABORT}, {true, 1, S_OK}, {true, 0x100, S_OK}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.answer);
    db_ = ArchiveDatabase();
    folderBytes_.clear();
    AddFile(u"f.bin", bytes);
    DeleteFileW(PathOf(L"f.bin").c_str());
    volume_.freeBytes = bytes.size();  // exactly the need: not enough
    ScriptedDiskSpaceHandler handler(row.answer);
    StartWriter(row.hasHandler ? &handler : nullptr);
    EXPECT_EQ(WriteAll(), row.expected);
    if (row.hasHandler) {
      ASSERT_EQ(handler.folders.size(), 1u);
      EXPECT_EQ(handler.folders[0], dest_.c_str());
      EXPECT_EQ(handler.needed[0], bytes.size());
    }
    if (row.expected == S_OK) {
      EXPECT_EQ(ReadWholeFile(PathOf(L"f.bin")), bytes);
    } else {
      EXPECT_FALSE(FileExists(PathOf(L"f.bin")));
    }
  }
  // One byte more is enough, and the handler is not asked.
  volume_.freeBytes = bytes.size() + 1;
  ScriptedDiskSpaceHandler handler(0);
  StartWriter(&handler);
  EXPECT_EQ(WriteAll(), S_OK);
  EXPECT_TRUE(handler.folders.empty());
}

TEST_F(FolderFileWriterTest, BytesBeyondTheLastItemAreCorruptData) {
  AddFile(u"only", "abc");
  StartWriter();
  uint32_t processed = 42;
  EXPECT_EQ(writer_->Write("abcde", 5, &processed), S_FALSE);
  EXPECT_EQ(processed, 42u);
  EXPECT_EQ(ReadWholeFile(PathOf(L"only")), "abc");  // the item itself was complete
  EXPECT_TRUE(FileIsClosed(PathOf(L"only")));
  EXPECT_EQ(writer_->Write("z", 1, nullptr), S_FALSE);

  // Aimed past the list, or never aimed at all: nothing to write into.
  StartWriter(nullptr, 7);
  EXPECT_EQ(writer_->Write("z", 1, nullptr), S_FALSE);
  writer_ = new CFolderFileWriter(nullptr, nullptr, &FakeVolume::Query, &volume_);
  EXPECT_EQ(writer_->Write("z", 1, nullptr), S_FALSE);
}

TEST_F(FolderFileWriterTest, AnEmptyFirstItemIsCreatedWithTheFolder) {
  AddFile(u"zero", "");
  AddFile(u"data", "payload");
  StartWriter();
  ASSERT_EQ(WriteAll(), S_OK);
  EXPECT_TRUE(FileExists(PathOf(L"zero")));
  EXPECT_EQ(ReadWholeFile(PathOf(L"zero")), "");
  EXPECT_EQ(ReadWholeFile(PathOf(L"data")), "payload");
}

TEST_F(FolderFileWriterTest, AnswersIUnknownOnly) {
  StartWriter();
  void* out = nullptr;
  ASSERT_EQ(writer_->QueryInterface(kIID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(static_cast<IOutputStream*>(writer_.Get())));
  EXPECT_EQ(static_cast<IOutputStream*>(out)->Release(), 1u);
  EXPECT_EQ(writer_->QueryInterface(kIID_IOutputStream, &out), E_NOINTERFACE);
}

}  // namespace
