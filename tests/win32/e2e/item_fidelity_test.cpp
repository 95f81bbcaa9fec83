// What ExtractAllFiles leaves on disk beyond the bytes: the stored times of every
// kind of item, long paths, stops during the folder and item passes, and items that
// cannot be made, which must not end in 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/extracted_tree.h"
#include "tests/support/host_rig.h"
#include "tests/support/long_names.h"
#include "tests/win32/e2e/fixture_runs.h"

namespace {

using longnames::NameOfLength;
using rig::CallKind;

// Every item without data and every directory item gets its stored last-write
// time, also when the run ends with 3 or 5; files with data only on a complete run.
// Items without a stored time keep the one the system gives them at the run.
TEST(ItemTimes, EveryItemGetsItsStoredTime) {
  struct Case {
    const char* fixture;
    uint32_t stopAtQuery;
    int32_t result;
  };
  const Case cases[] = {
      {"times_empty_file.7z", 0, 0},
      {"times_empty_in_new_folder.7z", 0, 0},
      {"times_nested_folders.7z", 0, 0},
      {"times_failed_folder.7z", 0, 3},     // the folder's file fails its CRC-32
      {"times_nested_folders.7z", 1, 5},    // stopped before the file with data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " stop at " + std::to_string(c.stopAtQuery));
    const std::vector<rig::ListingEntry> listing = Listing(c.fixture);
    rig::TempDir out;
    rig::Host host;
    host.progress.stop_at_query = c.stopAtQuery;
    Open(host, c.fixture, out.path());
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t started = ((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime) - 20000000;
    EXPECT_EQ(host.Extract(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(rig::CompareTree(out.path(), listing), std::vector<std::string>());
    }
    size_t checked = 0;
    for (const rig::ListingEntry& e : listing) {
      if (e.type == "file" && e.size != 0) continue;
      uint64_t want = 0, have = 0;
      EXPECT_TRUE(rig::LastWriteTime(rig::ItemPath(out.path(), e.path), &have)) << rig::Narrow(e.path);
      if (e.mtime == "-") {
        EXPECT_GE(have, started) << rig::Narrow(e.path);
        continue;
      }
      ASSERT_TRUE(rig::ParseIsoTime(e.mtime, &want));
      EXPECT_EQ(have, want) << rig::Narrow(e.path);
      ++checked;
    }
    EXPECT_GT(checked, 0u);
    EXPECT_EQ(host.End(), 0);
  }
}

// The \\?\ form of a path below a destination.
std::wstring LongForm(const std::wstring& destination, const std::string& name) {
  return L"\\\\?\\" + rig::ItemPath(destination, std::wstring(name.begin(), name.end()));
}

// Paths of 300 and 2,000 characters and more, '.' elements dropped on the way.
TEST(LongPaths, ExtractWithTheirBytesAndTimes) {
  const std::vector<rig::ListingEntry> listing = Listing("long_paths.7z");
  rig::TempDir out;
  rig::Host host;
  Open(host, "long_paths.7z", out.path());
  EXPECT_EQ(host.Extract(), 0);
  for (const rig::ListingEntry& e : listing) {
    const std::string name = rig::Narrow(e.path);
    SCOPED_TRACE(name.substr(0, 20));
    const std::wstring path = LongForm(out.path(), name.find("/./") == std::string::npos
                                                       ? name
                                                       : NameOfLength(400, 't') + "/dots/f.txt");
    if (e.type == "dir") {
      EXPECT_TRUE(rig::IsDirectory(path));
    } else {
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(rig::ReadWholeFile(path, &bytes));
      EXPECT_EQ(bytes.size(), e.size);
      EXPECT_EQ(rig::Sha256Hex(bytes), e.sha256);
    }
    uint64_t want = 0, have = 0;
    if (e.mtime != "-" && rig::ParseIsoTime(e.mtime, &want)) {
      EXPECT_TRUE(rig::LastWriteTime(path, &have));
      EXPECT_EQ(have, want);
    }
  }
  EXPECT_EQ(host.End(), 0);
}

// '..' and device elements stay refused deep down, and names past the system's
// limit stay out: only the folder chain and the one good file appear.
TEST(LongPaths, RefusedNamesStayRefused) {
  rig::TempDir root;
  const std::wstring out = root / L"out";
  rig::Host host;
  Open(host, "long_refused.7z", out);
  EXPECT_EQ(host.Extract(), 3);  // the last item has data and is refused
  std::vector<std::wstring> want = {out};
  const std::string deep = NameOfLength(400, 'r');
  for (size_t cut = deep.find('/'); cut != std::string::npos; cut = deep.find('/', cut + 1)) {
    want.push_back(rig::ItemPath(out, std::wstring(deep.begin(), deep.begin() + static_cast<ptrdiff_t>(cut))));
  }
  want.push_back(rig::ItemPath(out, std::wstring(deep.begin(), deep.end())));
  want.push_back(want.back() + L"\\ok.txt");
  EXPECT_EQ(rig::ListTree(root.path()), want);
  EXPECT_EQ(host.End(), 0);
}

// The host is asked whether to stop during the folder pass and the item pass (once
// per 256 items): 1,000 folders ask three times in the folder pass, 1,000 empty
// items three times in each pass. A stop ends the run with 5 at once.
TEST(Passes, AskWhetherToStop) {
  struct Case {
    const char* fixture;
    uint32_t stopAtQuery;
    int32_t result;
    size_t made;
    size_t asked;
  };
  const Case cases[] = {
      {"run_many_folders.7z", 0, 0, 1000, 6},
      {"run_many_folders.7z", 1, 5, 255, 1},   // in the folder pass
      {"run_many_folders.7z", 4, 5, 1000, 4},  // in the item pass: every folder made
      {"run_many_empty.7z", 0, 0, 1000, 6},
      {"run_many_empty.7z", 4, 5, 255, 4},     // in the item pass
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " stop at " + std::to_string(c.stopAtQuery));
    rig::TempDir out;
    rig::Host host;
    host.progress.stop_at_query = c.stopAtQuery;
    Open(host, c.fixture, out.path());
    EXPECT_EQ(host.Extract(), c.result);
    EXPECT_EQ(rig::ListTree(out.path()).size(), c.made);
    EXPECT_EQ(host.log.Count(CallKind::ShouldStop), c.asked);
    EXPECT_EQ(host.End(), 0);
  }
}

// An item that cannot be made: the run goes on with the rest and ends with 3.
TEST(Passes, ItemsThatCannotBeMadeFailTheRun) {
  struct Case {
    const char* label;
    const char* fixture;
    const wchar_t* fileInTheWay;  // written into the destination first, or null
    int32_t result;
    std::vector<std::wstring> folders, files;  // on disk afterwards
  };
  const Case cases[] = {
      {"nothing in the way", "run_dir_and_two_empty.7z", nullptr, 0, {L"d"}, {L"e1", L"d\\e2"}},
      {"a file where the directory item goes", "run_dir_and_two_empty.7z", L"d", 3, {}, {L"d", L"e1"}},
      {"a directory item and an empty item of one name", "run_file_and_folder_named_alike.7z", nullptr, 3, {L"x"},
       {L"ok.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    rig::TempDir out;
    if (c.fileInTheWay) {
      ASSERT_TRUE(rig::WriteWholeFile(out / c.fileInTheWay, std::vector<uint8_t>(3, 'f')));
    }
    rig::Host host;
    Open(host, c.fixture, out.path());
    EXPECT_EQ(host.Extract(), c.result);
    for (const std::wstring& folder : c.folders) EXPECT_TRUE(rig::IsDirectory(out / folder)) << rig::Narrow(folder);
    for (const std::wstring& file : c.files) {
      EXPECT_TRUE(rig::PathExists(out / file) && !rig::IsDirectory(out / file)) << rig::Narrow(file);
    }
    EXPECT_EQ(host.End(), 0);
  }
}

// Small volumes the test's wrapper mounts (DECODER_SMALL_VOLUMES: a read-only one
// and one with few inodes, as Linux paths). Without them the case says so and
// passes over.
TEST(Passes, VolumesThatTakeNothingOrLittleFailTheRun) {
  const char* volumes = std::getenv("DECODER_SMALL_VOLUMES");
  if (volumes == nullptr || *volumes == 0) {
    GTEST_SKIP() << "no small volumes mounted (the wrapper needs root and tmpfs)";
  }
  const std::string root = volumes;
  {
    SCOPED_TRACE("read-only volume");
    const std::wstring out = rig::WindowsPath(root + "/read-only");
    rig::Host host;
    Open(host, "run_dir_and_two_empty.7z", out);
    EXPECT_EQ(host.Extract(), 3);
    EXPECT_EQ(rig::ListTree(out), std::vector<std::wstring>());
    EXPECT_EQ(host.End(), 0);
  }
  {
    SCOPED_TRACE("volume out of inodes");
    const std::wstring out = rig::WindowsPath(root + "/few-inodes");
    rig::Host host;
    Open(host, "run_many_empty.7z", out);
    EXPECT_EQ(host.Extract(), 3);
    const size_t made = rig::ListTree(out).size();
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, 1000u);
    EXPECT_EQ(host.End(), 0);
  }
}

}  // namespace
