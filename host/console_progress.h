// The reference host's callback objects: a console progress bar that Ctrl+C
// stops, the low-disk-space question, and a count of the archive bytes read.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "host/decoder_abi.h"

namespace host {

// Draws "[#####-----]  45%  12.3/27.0 MiB  8.1 MiB/s  2 s left" on one console
// line, redrawn with \r at most every 100 ms.
class ConsoleProgress final : public host_abi::IExtractionProgress {
 public:
  ConsoleProgress();
  void Reserved1() override {}
  void Reserved2() override {}
  void Reserved3() override {}
  void Reserved4() override {}
  void Reserved5() override {}
  void Reserved6() override {}
  void Reserved7() override {}
  void SetTotal(uint64_t totalBytes) override;
  uint32_t ReportCompleted(uint64_t bytes) override;
  uint32_t ShouldStop() override;

  // Draws the final state and ends the line.
  void Finish();
  uint64_t total() const { return total_; }
  double Seconds() const;
  // Set by Ctrl+C (any thread); every later ShouldStop and ReportCompleted says stop.
  static void RequestStop() { stopRequested_ = true; }
  static bool StopRequested() { return stopRequested_; }

 private:
  void Draw(bool force);

  static std::atomic<bool> stopRequested_;
  uint64_t total_ = 0;
  uint64_t doneBefore_ = 0;  // bytes of the folders already finished
  uint64_t lastInFolder_ = 0;
  ULONGLONG startTicks_;
  ULONGLONG lastDrawTicks_ = 0;
  bool drawn_ = false;
};

// Asks on the console whether to go on when the disk is short; no answer (or no
// console input) means no.
class ConsoleDiskSpace final : public host_abi::IDiskSpaceHandler {
 public:
  int32_t OnLowDiskSpace(const wchar_t* folder, uint64_t bytesNeeded) override;
};

// Counts the archive bytes read; called on whichever thread reads the archive.
class ReadCounter final : public host_abi::IArchiveReadObserver {
 public:
  void OnRead(const void* data, uint32_t count) override;
  void OnSeek(uint32_t) override {}
  void OnStart() override {}
  uint64_t bytes() const { return bytes_; }

 private:
  std::atomic<uint64_t> bytes_{0};
};

// "12.3 MiB", "512.0 KiB", "17 B", up to TiB.
void FormatBytes(uint64_t bytes, char* out, size_t size);

}  // namespace host
