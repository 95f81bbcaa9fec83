// Closing completed files on a thread beside the writer.
#include "io/file_closer.h"

#include <new>
#include <system_error>
#include <utility>

void CFileCloser::Close(HANDLE handle) {
  if (!thread_.joinable() && !threadFailed_) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      threadFailed_ = true;
    }
  }
  if (!threadFailed_) {
    std::lock_guard<std::mutex> hold(mutex_);
    try {
      queued_.push_back(handle);
      changed_.notify_one();
      return;
    } catch (const std::bad_alloc&) {
      // no room in the queue: closed here below
    }
  }
  CloseHandle(handle);
}

void CFileCloser::Run() {
  std::vector<HANDLE> closing;
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    changed_.wait(hold, [&] { return !queued_.empty() || finishing_; });
    if (queued_.empty()) return;
    closing.swap(queued_);
    hold.unlock();
    for (HANDLE handle : closing) CloseHandle(handle);  // a failure to close is ignored, as the stream's
    closing.clear();
    hold.lock();
  }
}

void CFileCloser::Finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      finishing_ = true;
      changed_.notify_one();
    }
    thread_.join();
  }
  finishing_ = false;
  threadFailed_ = false;
}
