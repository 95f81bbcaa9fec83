// The free-space probe: the candidates it walks for drive and UNC folders, the
// strict comparison, and a real volume.
#include "io/free_space.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host_recorders.h"
#include "file_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(FreeSpaceTest, WalksUpToTheRootWhileNoCandidateAnswers) {
  struct Row {
    const wchar_t* folder;
    std::vector<std::wstring> candidates;
  };
  const Row rows[] = {
      {L"D:\\Setup\\App\\Data", {L"D:\\Setup\\App\\Data", L"D:\\Setup\\App", L"D:\\Setup", L"D:\\"}},
      {L"D:\\Setup\\App\\", {L"D:\\Setup\\App", L"D:\\Setup", L"D:\\"}},
      {L"D:\\", {L"D:"}},
      {L"\\\\server\\share\\App", {L"\\\\server\\share\\App\\", L"\\\\server\\share\\", L"\\\\server\\"}},
      {L"\\\\server\\share\\App\\", {L"\\\\server\\share\\App\\", L"\\\\server\\share\\", L"\\\\server\\"}},
      // Other forms: walked down to the first backslash after two characters, if any.
      {L"relative\\dir", {L"relative\\dir", L"relative\\"}},
      {L"relative", {L"relative"}},
      {L"D:", {L"D:"}},
      {L"\\\\server", {L"\\\\server\\"}},
      {L"", {L""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::wstring(row.folder).size());
    FakeVolume volume;
    volume.never = true;
    EXPECT_FALSE(CheckFreeSpace(row.folder, 0, &FakeVolume::Query, &volume));
    EXPECT_EQ(volume.asked, row.candidates);
  }
}

TEST(FreeSpaceTest, TheFirstAnswerDecidesStrictly) {
  struct Row {
    uint64_t freeBytes;
    uint64_t needed;
    bool enough;
  };
  const Row rows[] = {
      {1000, 1000, false},  // equal is not enough
      {1001, 1000, true},
      {1, 0, true},
      {0, 0, false},
      {1ull << 40, (1ull << 40) - 1, true},  // 64-bit counts
      {1ull << 32, 1ull << 32, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.needed);
    FakeVolume volume;
    volume.answersFor = L"D:\\Setup";
    volume.freeBytes = row.freeBytes;
    EXPECT_EQ(CheckFreeSpace(L"D:\\Setup\\App\\Data", row.needed, &FakeVolume::Query, &volume),
              row.enough);
    const std::vector<std::wstring> asked = {L"D:\\Setup\\App\\Data", L"D:\\Setup\\App", L"D:\\Setup"};
    EXPECT_EQ(volume.asked, asked);
  }
}

TEST(FreeSpaceTest, NullOrOverlongFolderAsksNothing) {
  FakeVolume volume;
  EXPECT_FALSE(CheckFreeSpace(nullptr, 0, &FakeVolume::Query, &volume));
  const std::wstring overlong = L"D:\\" + std::wstring(600, L'x');
  EXPECT_FALSE(CheckFreeSpace(overlong.c_str(), 0, &FakeVolume::Query, &volume));
  EXPECT_TRUE(volume.asked.empty());
}

TEST(FreeSpaceTest, RealVolumeAnswersForAFolderNotYetMade) {
  rig::TempDir folder;
  const std::wstring missing = folder / L"not\\yet\\made";
  EXPECT_TRUE(CheckFreeSpace(folder.path().c_str(), 0));
  EXPECT_TRUE(CheckFreeSpace(missing.c_str(), 0));
  EXPECT_TRUE(CheckFreeSpace((missing + L"\\").c_str(), 0));
  EXPECT_FALSE(CheckFreeSpace(missing.c_str(), UINT64_MAX));
  EXPECT_FALSE(CheckFreeSpace(nullptr, 0));
}

}  // namespace
