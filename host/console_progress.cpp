// The reference host's callback objects.
#include "host/console_progress.h"

#include <cstdio>
#include <cwchar>

namespace host {

// Shared by all instances and never set back to false, so one request stops every later extraction
// in the process too.
std::atomic<bool> ConsoleProgress::stopRequested_{false};

void FormatBytes(uint64_t bytes, char* out, size_t size) {
  static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes < 1024) {
    std::snprintf(out, size, "%u B", static_cast<unsigned>(bytes));
    return;
  }
  double value = static_cast<double>(bytes) / 1024;
  size_t unit = 0;
  // Stops at TiB even when the value is still 1024 or more, which keeps the index inside kUnits.
  // 1572864 bytes become 1536 KiB, then 1.5 MiB.
  for (; value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]; ++unit) value /= 1024;
  std::snprintf(out, size, "%.1f %s", value, kUnits[unit]);
}

ConsoleProgress::ConsoleProgress() : startTicks_(GetTickCount64()) {}

double ConsoleProgress::Seconds() const { return static_cast<double>(GetTickCount64() - startTicks_) / 1000.0; }

// Restarting the clock here keeps the time spent before the total was known out of the rate and of
// Seconds().
void ConsoleProgress::SetTotal(uint64_t totalBytes) {
  total_ = totalBytes;
  startTicks_ = GetTickCount64();
  Draw(true);
}

uint32_t ConsoleProgress::ReportCompleted(uint64_t bytes) {
  // The count restarts from 0 with each folder: a drop means the last one ended.
  if (bytes < lastInFolder_) doneBefore_ += lastInFolder_;
  // Reports of 100, 250 and 40 move 250 into doneBefore_, so the bar shows 290 instead of falling
  // back.
  lastInFolder_ = bytes;
  Draw(false);
  return stopRequested_ ? 1u : 0u;
}

uint32_t ConsoleProgress::ShouldStop() { return stopRequested_ ? 1u : 0u; }

// Without a bar on the console there is no line to end, so nothing is printed.
void ConsoleProgress::Finish() {
  if (!drawn_) return;
  Draw(true);
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

void ConsoleProgress::Draw(bool force) {
  const ULONGLONG now = GetTickCount64();
  // The first draw and forced ones skip the 100 ms limit, so the final state is shown however soon
  // it follows the last redraw.
  if (!force && drawn_ && now - lastDrawTicks_ < 100) return;
  lastDrawTicks_ = now;
  drawn_ = true;

  uint64_t done = doneBefore_ + lastInFolder_;
  if (done > total_) done = total_;  // the final report carries the total itself
  // A total of 0 counts as complete, which avoids dividing by zero.
  const double fraction = total_ ? static_cast<double>(done) / static_cast<double>(total_) : 1.0;
  constexpr int kWidth = 30;
  char bar[kWidth + 1];
  // Rounds down: 0.45 fills 13 of the 30 places.
  const int filled = static_cast<int>(fraction * kWidth);
  for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '-';
  bar[kWidth] = 0;

  const double seconds = static_cast<double>(now - startTicks_) / 1000.0;
  // In the first 50 ms the rate stays 0, which also leaves out the speed and the time left, as
  // both would be erratic or divide by zero.
  const double rate = seconds > 0.05 ? static_cast<double>(done) / seconds : 0.0;
  char doneText[32], totalText[32], rateText[48] = "", left[32] = "";
  FormatBytes(done, doneText, sizeof doneText);
  FormatBytes(total_, totalText, sizeof totalText);
  if (rate > 0) {
    char perSecond[32];
    FormatBytes(static_cast<uint64_t>(rate), perSecond, sizeof perSecond);
    std::snprintf(rateText, sizeof rateText, "  %s/s", perSecond);
  }
  if (rate > 0 && done < total_) {
    std::snprintf(left, sizeof left, "  %.0f s left", static_cast<double>(total_ - done) / rate);
  }
  // The trailing blanks cover up to four characters left by a longer previous line; the flush is
  // needed because no newline is written.
  std::printf("\r[%s] %3d%%  %s / %s%s%s    ", bar, static_cast<int>(fraction * 100), doneText, totalText,
              rateText, left);
  std::fflush(stdout);
}

// Only the first character counts: "yes" goes on, while an empty line or a leading space stops.
int32_t ConsoleDiskSpace::OnLowDiskSpace(const wchar_t* folder, uint64_t bytesNeeded) {
  char needed[32];
  FormatBytes(bytesNeeded, needed, sizeof needed);
  std::printf("\nnot enough free space on %ls for the next file (%s). Go on anyway? [y/N] ", folder, needed);
  std::fflush(stdout);
  char answer[16];
  if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
    std::puts("");
    return 0;
  }
  return answer[0] == 'y' || answer[0] == 'Y' ? 1 : 0;
}

// Seeks don't lower the count, so bytes read twice are counted twice.
void ReadCounter::OnRead(const void*, uint32_t count) { bytes_ += count; }

}  // namespace host
