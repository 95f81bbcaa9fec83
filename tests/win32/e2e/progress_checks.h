// What every extraction run must show the host's progress object, checked on the
// rig's call log.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "tests/support/host_rig.h"

// The ReportCompleted values of a run split where they drop back (a new folder),
// without the final report of a successful run, when `withoutFinal`.
inline std::vector<std::vector<uint64_t>> ReportsByFolder(const rig::CallLog& log, bool withoutFinal) {
  std::vector<rig::Call> reports = log.Of(rig::CallKind::ReportCompleted);
  if (withoutFinal && !reports.empty()) reports.pop_back();
  std::vector<std::vector<uint64_t>> folders;
  uint64_t last = 0;
  for (const rig::Call& c : reports) {
    if (folders.empty() || c.value < last) folders.emplace_back();
    folders.back().push_back(c.value);
    last = c.value;
  }
  return folders;
}

// A run that returned 0: SetTotal once, first, with the total; reports no larger
// than the total; and a final ReportCompleted with the total. A run without data
// calls none of the three.
inline void CheckCompletedRun(const rig::CallLog& log, uint64_t total) {
  const std::vector<rig::Call> totals = log.Of(rig::CallKind::SetTotal);
  if (totals.empty()) {
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(log.Count(rig::CallKind::ReportCompleted), 0u);
    EXPECT_EQ(log.Count(rig::CallKind::ShouldStop), 0u);
    return;
  }
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0].value, total);
  std::vector<rig::Call> progress;
  for (const rig::Call& c : log.Calls()) {
    if (c.kind == rig::CallKind::SetTotal || c.kind == rig::CallKind::ReportCompleted ||
        c.kind == rig::CallKind::ShouldStop) {
      progress.push_back(c);
    }
  }
  EXPECT_EQ(progress.front().kind, rig::CallKind::SetTotal);
  EXPECT_EQ(progress.back().kind, rig::CallKind::ReportCompleted);
  EXPECT_EQ(progress.back().value, total);
  for (const std::vector<uint64_t>& folder : ReportsByFolder(log, true)) {
    for (uint64_t v : folder) EXPECT_LE(v, total);
  }
}

// The progress and disk-space calls come from the thread that called the export.
inline void CheckProgressThreads(const rig::CallLog& log) {
  for (const rig::Call& c : log.Calls()) {
    if (c.kind != rig::CallKind::OnRead && c.kind != rig::CallKind::OnSeek) {
      EXPECT_EQ(c.thread, GetCurrentThreadId());
    }
  }
}
