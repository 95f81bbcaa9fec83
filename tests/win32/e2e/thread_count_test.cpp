// One thread or many: a folder decodes on the calling thread or beside the writer,
// its blocks and the folders after it on workers, and the host cannot tell. With
// the thread count at 1, 2, 4 and 32 (NUMBER_OF_PROCESSORS as the library reads
// it) the record of the progress and disk-space calls, the result and the files on
// disk are the same, and no thread of the library is left once the call returns:
// for the corpus, for archives that give the workers work (LZMA2 in many blocks,
// BZip2 blocks, many folders with AES and BCJ2), and for stops, short disks and
// failures at several points.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/extracted_tree.h"
#include "tests/support/host_rig.h"
#include "tests/win32/e2e/corpus_manifest.h"
#include "tests/win32/e2e/fixture_runs.h"

namespace {

using rig::CallKind;

constexpr uint32_t kThreadCounts[] = {1, 2, 4, 32};

size_t ThreadsOfThisProcess() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 entry;
  entry.dwSize = sizeof entry;
  size_t n = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    n += entry.th32OwnerProcessID == GetCurrentProcessId();
  CloseHandle(snapshot);
  return n;
}

// The thread count once it has dropped to `expected`: a thread that has ended can
// stay listed for a moment after its join returns.
size_t ThreadsSettledTo(size_t expected) {
  size_t n = ThreadsOfThisProcess();
  for (int i = 0; i < 200 && n > expected; ++i) {
    Sleep(10);
    n = ThreadsOfThisProcess();
  }
  return n;
}

// What a host sees of one run: its result, every call but the reads (those come
// from the thread that reads), and every file and folder with its bytes.
struct Seen {
  int32_t result = -1;
  std::vector<std::string> calls;
  std::vector<std::string> tree;
};

Seen Observe(rig::Host& host, const std::wstring& out) {
  Seen seen;
  const size_t threadsBefore = ThreadsOfThisProcess();
  EXPECT_GE(threadsBefore, 1u) << "no thread snapshot: the check below would see nothing";
  seen.result = host.Extract();
  EXPECT_EQ(ThreadsSettledTo(threadsBefore), threadsBefore) << "a thread outlived ExtractAllFiles";
  for (const rig::Call& c : host.log.Calls()) {
    if (c.kind == CallKind::OnRead || c.kind == CallKind::OnSeek || c.kind == CallKind::OnStart) continue;
    EXPECT_EQ(c.thread, GetCurrentThreadId());
    std::ostringstream line;
    // OnLowDiskSpace names the destination, which differs from run to run.
    line << static_cast<int>(c.kind) << ' ' << c.value << ' ' << (c.folder == out ? "DEST" : rig::Narrow(c.folder));
    seen.calls.push_back(line.str());
  }
  for (const std::wstring& path : rig::ListTree(out)) {
    std::vector<uint8_t> bytes;
    const bool file = rig::ReadWholeFile(path, &bytes);
    if (file) {
      // Closed by the time the run returns, whichever thread closed it: nobody else holds it.
      const HANDLE alone = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      EXPECT_NE(alone, INVALID_HANDLE_VALUE) << rig::Narrow(path);
      if (alone != INVALID_HANDLE_VALUE) CloseHandle(alone);
    }
    seen.tree.push_back(rig::Narrow(path.substr(out.size())) + (file ? " " + rig::Sha256Hex(bytes) : "/"));
  }
  return seen;
}

// The same run with every thread count; `prepare` opens the archive and scripts
// the host. Returns the one-thread run's result.
template <class Prepare>
int32_t ExpectSameForEveryThreadCount(Prepare prepare) {
  Seen first;
  for (const uint32_t count : kThreadCounts) {
    SCOPED_TRACE(std::to_string(count) + " threads");
    const rig::ScopedThreadCount threads(count);
    rig::TempDir out;
    rig::Host host;
    prepare(host, out.path());
    const Seen seen = Observe(host, out.path());
    EXPECT_EQ(host.End(), 0);
    if (count == kThreadCounts[0]) {
      first = seen;
      continue;
    }
    EXPECT_EQ(seen.result, first.result);
    EXPECT_EQ(seen.calls, first.calls);
    EXPECT_EQ(seen.tree, first.tree);
  }
  return first.result;
}

TEST(ThreadCount, TheHostSeesTheSameRunForTheCorpus) {
  size_t runs = 0;
  for (const ManifestRow& row : ReadManifest()) {
    if (IsVolume(row)) continue;
    SCOPED_TRACE(row.file);
    ExpectSameForEveryThreadCount([&](rig::Host& host, const std::wstring& out) {
      Prepare(host, row, out);
      host.Init();
    });
    ++runs;
  }
  EXPECT_GT(runs, 100u);
}

// Whole runs, stops from either slot, short-disk answers and damaged data, each at
// several points of runs of many blocks and folders. The expected result is the
// one-thread run's, so that a table row cannot pass by failing alike everywhere.
TEST(ThreadCount, TheHostSeesTheSameRunsStopsShortDisksAndFailures) {
  // The volume's free space decides whether the host is asked at all.
  constexpr int32_t kAnyResult = -1;
  struct Case {
    const char* fixture;
    uint32_t stopAtQuery, stopAtReport;
    int32_t diskAnswer;
    int32_t result;
  };
  const Case cases[] = {
      // Three folders of three files each.
      {"api_progress.7z", 0, 0, 0, 0}, {"api_progress.7z", 1, 0, 0, 5}, {"api_progress.7z", 2, 0, 0, 5},
      {"api_progress.7z", 5, 0, 0, 5}, {"api_progress.7z", 11, 0, 0, 5}, {"api_progress.7z", 0, 1, 0, 5},
      {"api_progress.7z", 0, 2, 0, 5}, {"api_progress.7z", 0, 4, 0, 5}, {"api_progress.7z", 0, 8, 0, 5},
      {"api_dirs_and_empty.7z", 0, 0, 0, 0},
      // Short disks: refused, and written anyway until the data runs out.
      {"api_claims_huge.7z", 0, 0, 0, 5}, {"api_claims_huge.7z", 0, 0, 0x100, 3},
      {"api_claims_3gib.7z", 0, 0, 0, kAnyResult}, {"api_claims_3gib.7z", 0, 0, 1, kAnyResult},
      {"threads_short_disk_between_folders.7z", 0, 0, 0, 5},
      {"threads_short_disk_between_folders.7z", 0, 0, 0x100, 3},
      // Damage: in a file, at a folder's end, in a folder CRC, the key missing.
      {"basic_wrong_crc.7z", 0, 0, 0, 3}, {"api_bad_folder_end_first.7z", 0, 0, 0, 3},
      {"api_bad_folder_end_last.7z", 0, 0, 0, 3}, {"folder_crc_wrong.7z", 0, 0, 0, 3},
      {"basic_aes_data.7z", 0, 0, 0, 3},
      // LZMA2 blocks; stops in the first block and in the last.
      {"threads_lzma2_chunk_blocks.7z", 0, 0, 0, 0}, {"threads_lzma2_chunk_blocks.7z", 0, 1, 0, 5},
      {"threads_lzma2_chunk_blocks.7z", 0, 3, 0, 5}, {"threads_lzma2_chunk_blocks.7z", 3, 0, 0, 5},
      {"threads_lzma2_2mib_plus_1.7z", 0, 0, 0, 0}, {"threads_lzma2_2mib_plus_1.7z", 0, 1, 0, 5},
      {"threads_lzma2_2mib_plus_1.7z", 0, 6, 0, 5},
      {"threads_lzma2_stored_resets.7z", 0, 0, 0, 0},
      {"threads_lzma2_big_last_block.7z", 0, 0, 0, 0}, {"threads_lzma2_big_last_block.7z", 2, 0, 0, 5},
      {"threads_lzma2_big_last_block.7z", 0, 5, 0, 5},
      {"threads_lzma2_damaged_last_block.7z", 0, 0, 0, 3}, {"threads_lzma2_wrong_crc_last.7z", 0, 0, 0, 3},
      // BZip2 blocks.
      {"threads_bzip2_blocks.7z", 0, 0, 0, 0}, {"threads_bzip2_blocks.7z", 0, 2, 0, 5},
      // Many folders: stops while later folders decode ahead.
      {"threads_many_folders.7z", 0, 0, 0, 0}, {"threads_many_folders.7z", 0, 1, 0, 5},
      {"threads_many_folders.7z", 0, 5, 0, 5}, {"threads_many_folders.7z", 0, 8, 0, 5}, {"threads_many_folders.7z", 6, 0, 0, 5},
      {"threads_many_folders.7z", 12, 0, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " query " + std::to_string(c.stopAtQuery) + " report " +
                 std::to_string(c.stopAtReport) + " disk " + std::to_string(c.diskAnswer));
    const int32_t result = ExpectSameForEveryThreadCount([&](rig::Host& host, const std::wstring& out) {
      host.progress.stop_at_query = c.stopAtQuery;
      host.progress.stop_at_report = c.stopAtReport;
      host.disk.answer = c.diskAnswer;
      // The threads_ archives' AES folders take it; the others ignore it.
      if (std::string(c.fixture).rfind("threads_", 0) == 0) host.SetPassword(L"secret");
      Open(host, c.fixture, out);
    });
    if (c.result != kAnyResult) {
      EXPECT_EQ(result, c.result);
    }
  }
}

// Folders decoded ahead of the writer that fail: damage a worker finds in a later
// folder while an earlier one is written, and a wrong password for the encrypted
// folders ahead. The earlier folders complete, and the run fails at the folder's
// turn as it does with one thread.
TEST(ThreadCount, FoldersAheadFailAtTheirTurn) {
  struct Case {
    const char* fixture;
    const wchar_t* password;
    uint32_t stopAtReport;
    int32_t result;
  };
  const Case cases[] = {
      {"threads_ahead_failure.7z", nullptr, 0, 3},
      {"threads_ahead_failure.7z", nullptr, 2, 5},
      {"threads_many_folders.7z", L"wrong", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " report " + std::to_string(c.stopAtReport));
    const int32_t result = ExpectSameForEveryThreadCount([&](rig::Host& host, const std::wstring& out) {
      host.progress.stop_at_report = c.stopAtReport;
      if (c.password) host.SetPassword(c.password);
      Open(host, c.fixture, out);
    });
    EXPECT_EQ(result, c.result);
  }
}

}  // namespace
