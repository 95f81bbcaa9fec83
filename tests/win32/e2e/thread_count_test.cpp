// One thread or eight: a folder decodes on the calling thread or beside the writer,
// and the host cannot tell. The record of the progress and disk-space calls, the
// result and the files on disk are the same, for the corpus and for stops, short
// disks and failures at several points.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/extracted_tree.h"
#include "tests/support/host_rig.h"
#include "tests/win32/e2e/corpus_manifest.h"
#include "tests/win32/e2e/fixture_runs.h"

namespace {

using rig::CallKind;

// What a host sees of one run: its result, every call but the reads (those come
// from the thread that reads), and every file and folder with its bytes.
struct Seen {
  int32_t result = -1;
  std::vector<std::string> calls;
  std::vector<std::string> tree;
};

Seen Observe(rig::Host& host, const std::wstring& out) {
  Seen seen;
  seen.result = host.Extract();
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

// The same run with one and with eight threads; `prepare` opens the archive and
// scripts the host.
template <class Prepare>
void ExpectSameWithOneAndEightThreads(Prepare prepare) {
  Seen seen[2];
  const uint32_t counts[2] = {1, 8};
  for (int i = 0; i < 2; ++i) {
    const rig::ScopedThreadCount threads(counts[i]);
    rig::TempDir out;
    rig::Host host;
    prepare(host, out.path());
    seen[i] = Observe(host, out.path());
    EXPECT_EQ(host.End(), 0);
  }
  EXPECT_EQ(seen[0].result, seen[1].result);
  EXPECT_EQ(seen[0].calls, seen[1].calls);
  EXPECT_EQ(seen[0].tree, seen[1].tree);
}

TEST(ThreadCount, TheHostSeesTheSameRunForTheCorpus) {
  size_t runs = 0;
  for (const ManifestRow& row : ReadManifest()) {
    if (IsVolume(row)) continue;
    SCOPED_TRACE(row.file);
    ExpectSameWithOneAndEightThreads([&](rig::Host& host, const std::wstring& out) {
      Prepare(host, row, out);
      host.Init();
    });
    ++runs;
  }
  EXPECT_GT(runs, 100u);
}

// Stops from either slot, short-disk answers and damaged data, each at several
// points of a run of several blocks and folders.
TEST(ThreadCount, TheHostSeesTheSameStopsShortDisksAndFailures) {
  struct Case {
    const char* fixture;
    uint32_t stopAtQuery, stopAtReport;
    int32_t diskAnswer;
  };
  const Case cases[] = {
      {"api_progress.7z", 0, 0, 0},   {"api_progress.7z", 1, 0, 0},  {"api_progress.7z", 2, 0, 0},
      {"api_progress.7z", 5, 0, 0},   {"api_progress.7z", 11, 0, 0}, {"api_progress.7z", 0, 1, 0},
      {"api_progress.7z", 0, 2, 0},   {"api_progress.7z", 0, 4, 0},  {"api_progress.7z", 0, 8, 0},
      {"api_claims_huge.7z", 0, 0, 0}, {"api_claims_huge.7z", 0, 0, 0x100},
      {"api_claims_3gib.7z", 0, 0, 0}, {"api_claims_3gib.7z", 0, 0, 1},
      {"basic_wrong_crc.7z", 0, 0, 0}, {"api_bad_folder_end_first.7z", 0, 0, 0},
      {"api_bad_folder_end_last.7z", 0, 0, 0}, {"folder_crc_wrong.7z", 0, 0, 0},
      {"basic_aes_data.7z", 0, 0, 0},  {"api_dirs_and_empty.7z", 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " query " + std::to_string(c.stopAtQuery) + " report " +
                 std::to_string(c.stopAtReport) + " disk " + std::to_string(c.diskAnswer));
    ExpectSameWithOneAndEightThreads([&](rig::Host& host, const std::wstring& out) {
      host.progress.stop_at_query = c.stopAtQuery;
      host.progress.stop_at_report = c.stopAtReport;
      host.disk.answer = c.diskAnswer;
      Open(host, c.fixture, out);
    });
  }
}

}  // namespace
