// The pieces of the extraction run that the exports do not show: the thread count
// from the environment, the folders made for a path, and CDecodeProgress.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "api/decode_progress.h"
#include "api/folder_chain.h"
#include "api/thread_count.h"

namespace {

TEST(ThreadCount, FromTheEnvironment) {
  struct Case {
    const wchar_t* value;  // null: not set
    uint32_t count;
  };
  // Longer than any plausible count: 300 digits are expected to give 1, the same as no value at
  // all.
  const std::wstring tooLong(300, L'8');
  // Leading decimal digits count and the rest is ignored, so "4x" gives 4 and "x4" gives 1. A
  // number outside 1 to 32 falls back to 1 and is not clamped: "33" gives 1, not 32. "031" is 31,
  // so a leading zero does not mean octal.
  const Case cases[] = {{L"8", 8},   {L"32", 32},  {L"33", 1},   {L"0", 1},     {L"4x", 4},
                        {L"x4", 1},  {nullptr, 1}, {L"", 1},     {L"1", 1},     {L"031", 31},
                        {L"4294967298", 2},  // wraps to 2
                        {tooLong.c_str(), 1}};
  wchar_t saved[64];
  const DWORD had = GetEnvironmentVariableW(L"NUMBER_OF_PROCESSORS", saved, 64);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string(c.value, c.value + std::min<size_t>(wcslen(c.value), 20)) : "(unset)");
    SetEnvironmentVariableW(L"NUMBER_OF_PROCESSORS", c.value);
    EXPECT_EQ(ThreadCountFromEnvironment(), c.count);
  }
  // Passing null removes the variable again when it was not set before the test.
  SetEnvironmentVariableW(L"NUMBER_OF_PROCESSORS", had ? saved : nullptr);
}

// Takes the path by value because ForEachFolderOfPath gets a writable pointer into it. Each folder
// is copied during its callback.
std::vector<std::wstring> FoldersOf(std::wstring path) {
  std::vector<std::wstring> made;
  ForEachFolderOfPath(&path[0], [&](const wchar_t* folder) { made.emplace_back(folder); });
  return made;
}

TEST(FolderChain, MakesEveryFolderBelowTheRootParentsFirst) {
  using V = std::vector<std::wstring>;
  // A folder is the text before a backslash past the root: here the cuts are at indexes 8, 10 and
  // 12, and the one at 2 belongs to the drive.
  EXPECT_EQ(FoldersOf(L"D:\\setup\\a\\b\\"), (V{L"D:\\setup", L"D:\\setup\\a", L"D:\\setup\\a\\b"}));
  EXPECT_EQ(FoldersOf(L"\\\\srv\\share\\a\\"), (V{L"\\\\srv\\share", L"\\\\srv\\share\\a"}));
  EXPECT_EQ(FoldersOf(L"\\\\?\\D:\\x\\"), (V{L"\\\\?\\D:\\x"}));
  EXPECT_EQ(FoldersOf(L"\\\\?\\UNC\\srv\\s\\"), (V{L"\\\\?\\UNC\\srv", L"\\\\?\\UNC\\srv\\s"}));
  // A name with a leading slash joins to a doubled backslash: one more (harmless) call.
  EXPECT_EQ(FoldersOf(L"D:\\s\\\\a\\"), (V{L"D:\\s", L"D:\\s\\", L"D:\\s\\\\a"}));
  // Nothing below the root.
  EXPECT_EQ(FoldersOf(L"D:\\"), V{});
  EXPECT_EQ(FoldersOf(L"\\\\srv\\"), V{});
  EXPECT_EQ(FoldersOf(L"\\\\?\\"), V{});
  EXPECT_EQ(FoldersOf(L"\\\\"), V{});
}

// A host progress object as the library sees it, counting calls.
class FakeHost final : public IExtractionProgress {
 public:
  void Reserved1() override {}
  void Reserved2() override {}
  void Reserved3() override {}
  void Reserved4() override {}
  void Reserved5() override {}
  void Reserved6() override {}
  void Reserved7() override {}
  void SetTotal(uint64_t) override {}
  // Logs the count before answering, so a report answered with a stop is logged too.
  bool ReportCompleted(uint64_t bytes) override {
    reported.push_back(bytes);
    return stop;
  }
  bool ShouldStop() override { return false; }
  std::vector<uint64_t> reported;
  bool stop = false;
};

TEST(DecodeProgress, PassesTheUnpackedCountAndTheStop) {
  FakeHost host;
  CRef<CDecodeProgress> progress(new CDecodeProgress(&host));
  const uint64_t packed = 7, unpacked = 1000;
  EXPECT_EQ(progress->ReportProgress(&packed, &unpacked), S_OK);
  // Without an unpacked count the host is not called, hence two logged reports from three calls.
  EXPECT_EQ(progress->ReportProgress(&packed, nullptr), S_OK);
  host.stop = true;
  EXPECT_EQ(progress->ReportProgress(nullptr, &unpacked), E_ABORT);
  EXPECT_EQ(host.reported, (std::vector<uint64_t>{1000, 1000}));

  // With no host, progress is accepted and dropped.
  CRef<CDecodeProgress> silent(new CDecodeProgress(nullptr));
  EXPECT_EQ(silent->ReportProgress(&packed, &unpacked), S_OK);
}

TEST(DecodeProgress, AnswersIUnknownOnly) {
  CDecodeProgress* raw = new CDecodeProgress(nullptr);
  CRef<CDecodeProgress> progress(raw);
  void* out = nullptr;
  ASSERT_EQ(progress->QueryInterface(kIID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<IProgressSink*>(raw));
  EXPECT_EQ(progress->Release(), 1u);  // the reference QueryInterface added
  // Starts non-null so that even a null written by the refused query would show.
  void* untouched = &out;
  EXPECT_EQ(progress->QueryInterface(kIID_IProgressSink, &untouched), E_NOINTERFACE);
  EXPECT_EQ(untouched, static_cast<void*>(&out));
  // Going to 2 and back to 1 shows that the refused query added no reference.
  EXPECT_EQ(progress->AddRef(), 2u);
  EXPECT_EQ(progress->Release(), 1u);
}

}  // namespace
