// The free-space probe: the candidates it walks for drive and UNC folders, the
// strict comparison, a real volume, and the budget that probes as rarely as is safe.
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

uint64_t fakeNow = 0;
uint64_t FakeClock() { return fakeNow; }

// Each step asks for one file after the clock moved and the volume changed under
// the budget (another writer); the budget must answer as a probe before every file
// would, and probe only when its count cannot vouch for the file.
TEST(FreeSpaceBudgetTest, ProbesOnlyWhenTheCountCannotVouch) {
  constexpr uint64_t kMiB = 1ull << 20;
  struct Step {
    uint64_t advanceMs;
    uint64_t volumeFree;  // what a probe now answers
    uint64_t needed;
    bool admitted;
    bool probed;
  };
  struct Script {
    const char* label;
    std::vector<Step> steps;
  };
  const Script scripts[] = {
      {"the count covers small files",
       {{0, 1000, 100, true, true}, {0, 900, 100, true, false}, {0, 800, 799, true, false}}},
      {"the count runs short: a fresh probe decides, strictly",
       {{0, 1000, 600, true, true}, {0, 400, 400, false, true}, {0, 401, 400, true, true}}},
      {"a fresh probe finds more room than the count",
       {{0, 1000, 600, true, true}, {0, 5000, 600, true, true}, {0, 4400, 600, true, false}}},
      {"after a short answer the next file probes again",
       {{0, 100, 100, false, true}, {0, 100, 1, true, true}}},
      {"a second after the probe it is stale",
       {{0, 1000, 1, true, true}, {999, 999, 1, true, false}, {1, 998, 1, true, true}}},
      {"64 MiB after the probe it is stale",
       {{0, 1000 * kMiB, 40 * kMiB, true, true},
        {0, 960 * kMiB, 24 * kMiB - 1, true, false},
        {0, 936 * kMiB + 1, 1, true, false},
        {0, 936 * kMiB, 1, true, true}}},
      {"a volume that stops answering",
       {{0, 1000, 1, true, true}, {2000, 0, 1, false, true}, {0, 1000, 1, true, true}}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.label);
    FakeVolume volume;
    fakeNow = 5000;
    CFreeSpaceBudget budget(&FakeVolume::Query, &volume, &FakeClock);
    const wchar_t* folder = L"D:\\Setup";
    for (size_t i = 0; i < script.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& step = script.steps[i];
      fakeNow += step.advanceMs;
      volume.freeBytes = step.volumeFree;
      volume.never = step.volumeFree == 0;
      volume.asked.clear();
      EXPECT_EQ(budget.Admit(folder, step.needed), step.admitted);
      EXPECT_EQ(!volume.asked.empty(), step.probed);
    }
  }
}

// The count belongs to one folder: another one (another volume, perhaps) is probed.
TEST(FreeSpaceBudgetTest, AnotherFolderIsProbedAfresh) {
  FakeVolume volume;
  volume.freeBytes = 1000;
  CFreeSpaceBudget budget(&FakeVolume::Query, &volume, &FakeClock);
  const wchar_t* first = L"D:\\Setup";
  const wchar_t* second = L"E:\\Setup";
  EXPECT_TRUE(budget.Admit(first, 10));
  EXPECT_TRUE(budget.Admit(second, 10));
  EXPECT_TRUE(budget.Admit(second, 10));
  EXPECT_EQ(volume.asked, (std::vector<std::wstring>{L"D:\\Setup", L"E:\\Setup"}));
}

}  // namespace
