// CFileCloser: closes the handles of completed files on a thread of its own, so that
// the writer goes on to the next file while the system closes the last one.
#pragma once
#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Under Wine a CloseHandle is a round trip to the server (60-80 µs), as long as
// writing a small file; closing on a second thread takes it off the writer's path.
class CFileCloser {
 public:
  CFileCloser() = default;
  ~CFileCloser() { Finish(); }
  CFileCloser(const CFileCloser&) = delete;
  CFileCloser& operator=(const CFileCloser&) = delete;

  // Takes `handle` (a file complete on disk, its times set) and closes it soon;
  // at once when no thread can be had. Raises nothing.
  void Close(HANDLE handle);
  // Closes every handle taken and ends the thread; Close works again afterwards.
  void Finish();

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HANDLE> queued_;
  bool finishing_ = false;
  bool threadFailed_ = false;
  std::thread thread_;
};
