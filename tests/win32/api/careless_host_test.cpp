// Calls a careless host makes through the DLL: a destination left empty, and
// exports called from inside the library's own callbacks on the same record.
#include <gtest/gtest.h>

#include <functional>

#include "tests/support/extracted_tree.h"
#include "tests/support/host_rig.h"

namespace {

constexpr char kFixture[] = "api_progress.7z";

std::vector<rig::ListingEntry> Listing() {
  std::vector<rig::ListingEntry> entries;
  EXPECT_TRUE(rig::ReadListing(rig::FixturePath(std::string(kFixture) + ".tsv"), &entries));
  return entries;
}

// An empty or blank destination is no folder: item names would be joined to
// nothing and land relative to the current folder, or where an absolute name
// points. The run refuses it and writes nothing.
TEST(CarelessHost, EmptyDestinationIsRefused) {
  for (const wchar_t* destination : {L"", L" ", L"    "}) {
    SCOPED_TRACE(rig::Narrow(std::wstring(L"[") + destination + L"]"));
    rig::TempDir cwd;
    wchar_t previous[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(cwd.path().c_str()));
    rig::Host host;
    ASSERT_TRUE(host.OpenArchive(rig::FixturePath(kFixture)));
    host.SetDestination(destination);
    EXPECT_EQ(host.Init(), 0);
    EXPECT_EQ(host.Extract(), 3);
    EXPECT_EQ(host.log.Count(rig::CallKind::SetTotal), 0u);
    EXPECT_EQ(host.End(), 0);
    SetCurrentDirectoryW(previous);
    EXPECT_EQ(rig::ListTree(cwd.path()), std::vector<std::wstring>());
  }
}

// Calls one export on the host's record from inside a callback, once.
struct NestedCall {
  std::function<int64_t()> call;
  int64_t result = -1;
  bool made = false;
  void MakeOnce() {
    if (made) return;
    made = true;
    result = call();
  }
};

class NestingProgress final : public host_abi::IExtractionProgress {
 public:
  NestingProgress(NestedCall* nested, bool fromReport) : nested_(nested), fromReport_(fromReport) {}
  void Reserved1() override { ADD_FAILURE(); }
  void Reserved2() override { ADD_FAILURE(); }
  void Reserved3() override { ADD_FAILURE(); }
  void Reserved4() override { ADD_FAILURE(); }
  void Reserved5() override { ADD_FAILURE(); }
  void Reserved6() override { ADD_FAILURE(); }
  void Reserved7() override { ADD_FAILURE(); }
  void SetTotal(uint64_t) override {}
  uint32_t ReportCompleted(uint64_t) override {
    if (fromReport_) nested_->MakeOnce();
    return 0;
  }
  uint32_t ShouldStop() override {
    if (!fromReport_) nested_->MakeOnce();
    return 0;
  }

 private:
  NestedCall* nested_;
  bool fromReport_;
};

class NestingObserver final : public host_abi::IArchiveReadObserver {
 public:
  explicit NestingObserver(NestedCall* nested) : nested_(nested) {}
  void OnRead(const void*, uint32_t) override { nested_->MakeOnce(); }
  void OnSeek(uint32_t) override {}
  void OnStart() override {}

 private:
  NestedCall* nested_;
};

enum class Export { End, Extract, Init };
enum class From { ShouldStop, ReportCompleted, OnReadDuringInit };

// A call from inside a callback breaks the host's contract; it must still leave
// the running export's context alone: EndExtraction answers 0 and the teardown
// waits for the running export, ExtractAllFiles answers 3, InitExtraction 1 and
// stores nothing. The running export then ends as it would have.
TEST(CarelessHost, ExportsCalledFromInsideACallback) {
  struct Row {
    const char* label;
    From from;
    Export nested;
    int64_t nestedResult;
  };
  const Row rows[] = {
      {"EndExtraction from ShouldStop", From::ShouldStop, Export::End, 0},
      {"EndExtraction from ReportCompleted", From::ReportCompleted, Export::End, 0},
      {"EndExtraction from OnRead", From::OnReadDuringInit, Export::End, 0},
      {"ExtractAllFiles from ShouldStop", From::ShouldStop, Export::Extract, 3},
      {"ExtractAllFiles from ReportCompleted", From::ReportCompleted, Export::Extract, 3},
      {"ExtractAllFiles from OnRead", From::OnReadDuringInit, Export::Extract, 3},
      {"InitExtraction from ShouldStop", From::ShouldStop, Export::Init, 1},
      {"InitExtraction from ReportCompleted", From::ReportCompleted, Export::Init, 1},
      {"InitExtraction from OnRead", From::OnReadDuringInit, Export::Init, 1},
  };
  const std::vector<rig::ListingEntry> listing = Listing();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    rig::TempDir out;
    rig::Host host;
    ASSERT_TRUE(host.OpenArchive(rig::FixturePath(kFixture)));
    host.SetDestination(out.path());
    NestedCall nested;
    nested.call = [&host, &row]() -> int64_t {
      switch (row.nested) {
        case Export::End: return host.End();
        case Export::Extract: return host.Extract();
        case Export::Init: return host.Init();
      }
      return -1;
    };
    NestingProgress progress(&nested, row.from == From::ReportCompleted);
    NestingObserver observer(&nested);
    host.record().Progress = &progress;
    if (row.from == From::OnReadDuringInit) host.record().ReadObserver = &observer;

    EXPECT_EQ(host.Init(), 0);
    void* const opened = host.record().Context;
    const bool duringInit = row.from == From::OnReadDuringInit;
    EXPECT_EQ(nested.made, duringInit);
    if (!duringInit) {
      EXPECT_EQ(host.Extract(), 0);
    }
    EXPECT_TRUE(nested.made);
    EXPECT_EQ(nested.result, row.nestedResult);
    if (row.nested == Export::End) {
      // Torn down when the running export returned; an extraction after that has
      // no context.
      EXPECT_EQ(host.record().Context, nullptr);
      if (duringInit) {
        EXPECT_EQ(host.Extract(), 3);
      }
    } else {
      EXPECT_EQ(host.record().Context, opened);
      if (duringInit) {
        EXPECT_EQ(host.Extract(), 0);
      }
    }
    if (!(duringInit && row.nested == Export::End)) {
      EXPECT_EQ(rig::CompareTree(out.path(), listing), std::vector<std::string>());
    }
    EXPECT_EQ(host.End(), 0);
    EXPECT_EQ(host.record().Context, nullptr);
  }
}

}  // namespace
