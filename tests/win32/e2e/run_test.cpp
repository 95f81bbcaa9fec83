// ExtractAllFiles on test-side fixtures: progress as the host sees it, stops,
// failed folders, short disks, names left out, folders and empty files, the
// destination forms, and a second run.
#include <gtest/gtest.h>

#include "tests/support/extracted_tree.h"
#include "tests/support/host_rig.h"
#include "tests/win32/e2e/fixture_runs.h"
#include "tests/win32/e2e/progress_checks.h"

namespace {

using rig::CallKind;

// Three folders: SetTotal = GetTotalFilesSize = the final report, and the reports
// rise within each folder and drop back at the next. Every "go on" answer carries
// junk above AL, so a library reading more than AL would stop here.
TEST(Run, ProgressAsTheHostSeesIt) {
  const std::vector<rig::ListingEntry> listing = Listing("api_progress.7z");
  rig::TempDir out;
  rig::Host host;
  Open(host, "api_progress.7z", out.path());
  const uint64_t total = host.Total();
  EXPECT_EQ(total, rig::TotalFileSize(listing));
  ASSERT_EQ(host.Extract(), 0);
  EXPECT_EQ(rig::CompareTree(out.path(), listing), std::vector<std::string>());
  CheckCompletedRun(host.log, total);
  CheckProgressThreads(host.log);
  // The groups are cut where a report drops, so three groups means the reports
  // rose within each folder and fell back at the next; each folder's last report
  // is its whole output (its three files hold 2,400,000 bytes).
  const auto folders = ReportsByFolder(host.log, true);
  ASSERT_EQ(folders.size(), 3u);
  for (const auto& folder : folders) EXPECT_EQ(folder.back(), 2400000u);
  // Asked before each of the nine files is opened, at least.
  EXPECT_GE(host.log.Count(CallKind::ShouldStop), 9u);
  EXPECT_EQ(host.log.Count(CallKind::OnLowDiskSpace), 0u);
  EXPECT_EQ(host.End(), 0);
}

// A stop from either slot ends the run with 5 at once: no call after the one that
// said stop, no final report, and the files written so far stay. "True" is any
// non-zero AL, whatever the rest of EAX holds.
TEST(Run, StopsWhenTheHostSaysSo) {
  struct Case {
    const char* label;
    uint32_t atQuery, atReport;
    uint32_t eaxWhenTrue;
  };
  for (const Case& c : {Case{"first ShouldStop", 1, 0, 0x7E5A3C01u}, Case{"fifth ShouldStop", 5, 0, 0x00000080u},
                        Case{"first ReportCompleted", 0, 1, 0xFFFFFF02u},
                        Case{"third ReportCompleted", 0, 3, 0x000000FFu}}) {
    SCOPED_TRACE(c.label);
    rig::TempDir out;
    rig::Host host;
    Open(host, "api_progress.7z", out.path());
    host.progress.stop_at_query = c.atQuery;
    host.progress.stop_at_report = c.atReport;
    host.progress.eax_when_true = c.eaxWhenTrue;
    EXPECT_EQ(host.Extract(), 5);
    std::vector<rig::Call> progress;
    for (const rig::Call& call : host.log.Calls()) {
      if (call.kind == CallKind::ShouldStop || call.kind == CallKind::ReportCompleted) progress.push_back(call);
    }
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().kind, c.atQuery ? CallKind::ShouldStop : CallKind::ReportCompleted);
    EXPECT_EQ(host.log.Count(c.atQuery ? CallKind::ShouldStop : CallKind::ReportCompleted),
              c.atQuery ? c.atQuery : c.atReport);
    // The first stop comes before the first file is opened: nothing but the folders.
    if (c.atQuery == 1) {
      EXPECT_EQ(rig::ListTree(out.path()), std::vector<std::wstring>{out / L"p"});
    }
    EXPECT_EQ(host.End(), 0);
  }
}

// Without a progress object the run decodes silently and cannot be stopped; one set
// after InitExtraction is used.
TEST(Run, ProgressObjectIsReadAtEachRun) {
  const std::vector<rig::ListingEntry> listing = Listing("basic_multi_folder.7z");
  rig::TempDir out;
  rig::Host host;
  host.record().Progress = nullptr;
  Open(host, "basic_multi_folder.7z", out.path());
  EXPECT_EQ(host.Extract(), 0);
  EXPECT_EQ(rig::CompareTree(out.path(), listing), std::vector<std::string>());
  EXPECT_EQ(host.log.Count(CallKind::SetTotal) + host.log.Count(CallKind::ReportCompleted) +
                host.log.Count(CallKind::ShouldStop),
            0u);
  host.record().Progress = &host.progress;
  EXPECT_EQ(host.Extract(), 0);
  CheckCompletedRun(host.log, rig::TotalFileSize(listing));
  EXPECT_EQ(host.End(), 0);
}

// A second run makes the whole extraction again: removed files come back, and an
// item without data is truncated again.
TEST(Run, SecondRunRepeatsEverything) {
  const std::vector<rig::ListingEntry> listing = Listing("api_stub.7z");
  rig::TempDir out;
  rig::Host host;
  Open(host, "api_stub.7z", out.path());
  ASSERT_EQ(host.Extract(), 0);
  ASSERT_TRUE(DeleteFileW((out / L"app\\data\\payload.bin").c_str()));
  ASSERT_TRUE(rig::WriteWholeFile(out / L"app\\data\\empty.log", std::vector<uint8_t>(100, 'z')));
  host.log.Clear();
  ASSERT_EQ(host.Extract(), 0);
  EXPECT_EQ(rig::CompareTree(out.path(), listing), std::vector<std::string>());
  CheckCompletedRun(host.log, rig::TotalFileSize(listing));
  EXPECT_EQ(host.End(), 0);
}

// A file whose CRC-32 is wrong fails its folder: the file keeps its bytes, the
// writer never gets past it, and no final report follows.
TEST(Run, WrongFileCrcFailsTheFolder) {
  const std::vector<rig::ListingEntry> listing = Listing("basic_wrong_crc.7z");
  rig::TempDir out;
  rig::Host host;
  Open(host, "basic_wrong_crc.7z", out.path());
  EXPECT_EQ(host.Extract(), 3);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(rig::ReadWholeFile(out / L"good1.txt", &bytes));
  EXPECT_EQ(rig::Sha256Hex(bytes), listing[0].sha256);
  EXPECT_TRUE(rig::ReadWholeFile(out / L"bad.txt", &bytes));
  EXPECT_EQ(bytes.size(), listing[1].size);
  EXPECT_FALSE(rig::PathExists(out / L"good2.txt"));
  const std::vector<rig::Call> reports = host.log.Of(CallKind::ReportCompleted);
  EXPECT_TRUE(reports.empty() || reports.back().value < 3000u);
  EXPECT_EQ(host.End(), 0);
}

// A folder whose stream is damaged at its very end: the decoder holds back its
// last bytes, so the writer never gets past the folder and the run ends with 3 at
// once, before any later folder. Earlier folders stay written.
TEST(Run, DamagedFolderEndsTheRun) {
  for (const char* fixture : {"api_bad_folder_end_first.7z", "api_bad_folder_end_last.7z"}) {
    SCOPED_TRACE(fixture);
    const std::vector<rig::ListingEntry> listing = Listing(fixture);
    rig::TempDir out;
    rig::Host host;
    Open(host, fixture, out.path());
    EXPECT_EQ(host.Extract(), 3);
    const bool damagedFirst = std::string(fixture).find("first") != std::string::npos;
    // three.txt is the good folder's file.
    std::vector<uint8_t> bytes;
    EXPECT_EQ(rig::ReadWholeFile(out / L"three.txt", &bytes), !damagedFirst);
    if (!damagedFirst) {
      EXPECT_EQ(rig::Sha256Hex(bytes), listing[0].sha256);
    }
    for (const rig::Call& c : host.log.Of(CallKind::ReportCompleted)) EXPECT_LT(c.value, rig::TotalFileSize(listing));
    EXPECT_EQ(host.End(), 0);
  }
}

// An item no volume has room for: the host is asked with the destination folder
// and the size; 0 (or no handler) stops before the file exists, anything else,
// also a value whose low byte is 0, writes it anyway.
TEST(Run, LowDiskSpaceAsksTheHost) {
  struct Case {
    bool handler;
    int32_t answer;
    int32_t result;
  };
  for (const Case& c : {Case{true, 0, 5}, Case{false, 0, 5}, Case{true, 0x100, 3}, Case{true, 1, 3}}) {
    SCOPED_TRACE(c.answer);
    rig::TempDir out;
    rig::Host host;
    host.disk.answer = c.answer;
    Open(host, "api_claims_huge.7z", out.path());
    if (!c.handler) host.record().DiskSpaceHandler = nullptr;  // read by ExtractAllFiles
    EXPECT_EQ(host.Extract(), c.result);
    const std::vector<rig::Call> asked = host.log.Of(CallKind::OnLowDiskSpace);
    ASSERT_EQ(asked.size(), c.handler ? 1u : 0u);
    if (c.handler) {
      EXPECT_EQ(asked[0].value, 1ull << 60);
      EXPECT_EQ(asked[0].data, static_cast<const void*>(host.record().DestinationFolder));
    }
    // Going on creates the file; its data then ends far too early.
    EXPECT_EQ(rig::PathExists(out / L"huge.bin"), c.result == 3);
    EXPECT_EQ(host.End(), 0);
  }
}

// Names with a ".." element are left out by both passes and refused by the
// writer: nothing appears outside the destination.
TEST(Run, NamesWithParentElementsStayOut) {
  rig::TempDir root;
  const std::wstring out = root / L"out";
  rig::Host host;
  Open(host, "api_parent_names.7z", out);
  EXPECT_EQ(host.Extract(), 3);  // the last item, which has data, is refused
  EXPECT_EQ(rig::ListTree(root.path()), (std::vector<std::wstring>{out, out + L"\\ok", out + L"\\ok\\good.txt"}));
  EXPECT_EQ(host.End(), 0);
}

// Names longer than any path the system takes are left out; the rest is made.
TEST(Run, TooLongPathsAreLeftOut) {
  rig::TempDir out;
  rig::Host host;
  Open(host, "api_long_names.7z", out.path());
  EXPECT_EQ(host.Extract(), 0);
  EXPECT_EQ(rig::ListTree(out.path()),
            (std::vector<std::wstring>{out / L"short", out / L"short\\e", out / L"short\\f.txt"}));
  EXPECT_EQ(host.End(), 0);
}

// Only folders and items without data: all made (parents first, the destination
// too), an existing file truncated, and no progress call at all.
TEST(Run, FoldersAndEmptyFilesOnly) {
  rig::TempDir root;
  const std::wstring out = root / L"new\\dest";
  rig::Host host;
  Open(host, "api_dirs_and_empty.7z", out);
  ASSERT_TRUE(CreateDirectoryW((root / L"new").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((out + L"\\x").c_str(), nullptr));
  ASSERT_TRUE(rig::WriteWholeFile(out + L"\\x\\e1", std::vector<uint8_t>(64, 'q')));
  EXPECT_EQ(host.Extract(), 0);
  for (const wchar_t* dir : {L"a\\b\\c", L"x", L"missing"}) EXPECT_TRUE(rig::IsDirectory(out + L"\\" + dir));
  for (const wchar_t* file : {L"x\\e1", L"a\\b\\c\\e2", L"missing\\e3"}) {
    std::vector<uint8_t> bytes(1);
    EXPECT_TRUE(rig::ReadWholeFile(out + L"\\" + file, &bytes)) << rig::Narrow(file);
    EXPECT_TRUE(bytes.empty());
  }
  const std::vector<rig::Call> calls = host.log.Calls();
  for (const rig::Call& c : calls) EXPECT_TRUE(c.kind == CallKind::OnStart || c.kind == CallKind::OnRead || c.kind == CallKind::OnSeek);
  EXPECT_EQ(host.End(), 0);
}

// An archive without items: 0, nothing made, no host call.
TEST(Run, EmptyArchive) {
  rig::TempDir root;
  rig::Host host;
  Open(host, "basic_empty.7z", root / L"out");
  host.log.Clear();
  EXPECT_EQ(host.Total(), 0u);
  EXPECT_EQ(host.Extract(), 0);
  EXPECT_TRUE(host.log.Calls().empty());
  EXPECT_FALSE(rig::PathExists(root / L"out"));
  EXPECT_EQ(host.End(), 0);
}

// The destination with a trailing backslash, and in the \\?\ form, that does not
// exist yet: the same tree.
TEST(Run, DestinationForms) {
  const std::vector<rig::ListingEntry> listing = Listing("basic_solid_lzma2.7z");
  rig::TempDir root;
  for (const std::wstring& dest : {root / L"one\\", L"\\\\?\\" + (root / L"two\\deeper")}) {
    SCOPED_TRACE(rig::Narrow(dest));
    rig::Host host;
    Open(host, "basic_solid_lzma2.7z", dest);
    EXPECT_EQ(host.Extract(), 0);
    EXPECT_EQ(rig::CompareTree(dest.back() == L'\\' ? dest.substr(0, dest.size() - 1) : dest, listing),
              std::vector<std::string>());
    EXPECT_EQ(host.End(), 0);
  }
}

}  // namespace
