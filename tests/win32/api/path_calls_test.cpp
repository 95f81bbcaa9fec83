// The paths the extraction run hands to the system's file and folder calls, seen
// through the path-call recorder: the \\?\ form from 260 characters on, one call per
// folder whose parent exists, and no path past the system's limit.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/context_lifecycle.h"
#include "api/extraction_run.h"
#include "io/path_calls.h"
#include "tests/support/extracted_tree.h"
#include "tests/support/host_rig.h"

namespace {

struct Recorded {
  PathCall call;
  std::wstring path;
};

// Records every path call while it lives.
class Recording {
 public:
  Recording() { SetPathCallRecorder(&Recording::Add, this); }
  ~Recording() { SetPathCallRecorder(nullptr, nullptr); }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  std::vector<Recorded> calls;
  size_t Count(PathCall call) const {
    size_t n = 0;
    for (const Recorded& r : calls) n += r.call == call;
    return n;
  }

 private:
  static void Add(void* self, PathCall call, const wchar_t* path) {
    static_cast<Recording*>(self)->calls.push_back({call, path});
  }
};

// Extracts `fixture` below `destination` with the library's own pieces (the
// recorder belongs to this process's copy of them, not to the DLL's).
int32_t ExtractHere(const std::string& fixture, const std::wstring& destination) {
  const HANDLE file = CreateFileW(rig::FixturePath(fixture).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << fixture;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  ExtractionParams params{};
  params.FileHandle = file;
  params.ArchiveSize = static_cast<uint64_t>(size.QuadPart);
  EXPECT_LT(destination.size(), 260u);
  destination.copy(params.DestinationFolder, 259);
  int32_t resultIfRaised = 0;
  int32_t result = -1;
  if (OpenExtraction(params, &resultIfRaised) == kInitOpened) result = RunExtraction(params);
  CloseExtraction(params);
  CloseHandle(file);
  return result;
}

bool HasElement(const std::wstring& path, const std::wstring& element) {
  return path.find(L"\\" + element + L"\\") != std::wstring::npos ||
         (path.size() > element.size() && path.compare(path.size() - element.size() - 1, std::wstring::npos,
                                                       L"\\" + element) == 0);
}

// From 260 characters on every call gets the \\?\ form (and so do the folders on
// the way to such a path, which the form serves at any length), with backslashes
// only, no '.' element and no empty one. The 2,000-character name reaches the calls
// whole.
TEST(PathCalls, LongPathsInTheirLongForm) {
  rig::TempDir out;
  Recording recording;
  EXPECT_EQ(ExtractHere("long_paths.7z", out.path()), 0);
  size_t longCalls = 0, longest = 0;
  for (const Recorded& r : recording.calls) {
    SCOPED_TRACE(rig::Narrow(r.path.substr(0, 60)));
    longest = std::max(longest, r.path.size());
    EXPECT_EQ(r.path.find(L'/'), std::wstring::npos);
    if (r.path.size() < 260) continue;
    ++longCalls;
    ASSERT_EQ(r.path.compare(0, 4 + out.path().size(), L"\\\\?\\" + out.path()), 0);
    EXPECT_EQ(r.path.find(L"\\\\", 4), std::wstring::npos);
    EXPECT_FALSE(HasElement(r.path, L"."));
  }
  EXPECT_GT(longCalls, 5u);
  EXPECT_GT(longest, 2000u);
}

// A chain of directory items, parents first: one call per item. A lone deep item:
// one call that fails, then the whole chain, parents first.
TEST(PathCalls, OneCallPerFolderWhoseParentExists) {
  {
    rig::TempDir out;
    Recording recording;
    EXPECT_EQ(ExtractHere("run_deep_chain.7z", out.path()), 0);
    EXPECT_EQ(recording.Count(PathCall::CreateFolder), 240u);
    EXPECT_EQ(recording.Count(PathCall::OpenFolder), 240u);  // their times, deepest first
    ASSERT_FALSE(recording.calls.empty());
    EXPECT_GT(recording.calls[240].path.size(), recording.calls.back().path.size());
  }
  {
    rig::TempDir out;
    Recording recording;
    EXPECT_EQ(ExtractHere("run_deep_folder_only.7z", out.path()), 0);
    // The destination's elements below its root, then the 40 of the item.
    const size_t below = static_cast<size_t>(std::count(out.path().begin(), out.path().end(), L'\\'));
    EXPECT_EQ(recording.Count(PathCall::CreateFolder), 1 + below + 40);
    EXPECT_EQ(recording.calls.back().path, recording.calls.front().path);
    // Below 260 characters, the plain path.
    for (const Recorded& r : recording.calls) EXPECT_NE(r.path.compare(0, 4, L"\\\\?\\"), 0);
  }
}

// At the limit: a directory and an empty file whose \\?\ form is 32,767 characters
// reach their calls; one character more reaches none. (Wine's Linux file system
// cannot hold such paths, so the run ends with 3 there.)
TEST(PathCalls, NothingPastTheSystemsLimit) {
  rig::TempDir root;
  std::wstring out = root.path() + L"\\";
  ASSERT_LT(out.size(), 100u);
  out.append(100 - out.size(), L'o');
  Recording recording;
  const int32_t result = ExtractHere("api_edge_names.7z", out);
  EXPECT_TRUE(result == 0 || result == 3) << result;
  bool folderAtLimit = false, fileAtLimit = false;
  for (const Recorded& r : recording.calls) {
    EXPECT_LE(r.path.size(), 32767u);
    EXPECT_EQ(r.path.find(L"bbbb"), std::wstring::npos);
    EXPECT_EQ(r.path.find(L"dddd"), std::wstring::npos);
    folderAtLimit |= r.call == PathCall::CreateFolder && r.path.size() == 32767 && r.path.find(L"aaaa") != std::wstring::npos;
    fileAtLimit |= r.call == PathCall::CreateFile && r.path.size() == 32767 && r.path.find(L"cccc") != std::wstring::npos;
  }
  EXPECT_TRUE(folderAtLimit);
  EXPECT_TRUE(fileAtLimit);
  EXPECT_TRUE(rig::PathExists(out + L"\\f.txt"));
}

}  // namespace
