// CFoldersAhead: the folders of a run in the order the writer takes them, each on
// an output handoff; while the writer takes one, the next ones decode on workers
// into blocks of their own, as many as the threads and the memory budget allow.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/output_handoff.h"
#include "base/memory_budget.h"

class CFoldersAhead {
 public:
  // Starts decoding `folder` on `handoff` (COutputHandoff::Start), its methods
  // offered `threads`, beside the writer when `beside`, its packed reads under
  // `readLock` (one for all folders: they share the archive stream). false when
  // the folder cannot be decoded (nothing started); else *started is Start's status.
  using StartFn = std::function<bool(uint32_t folder, uint32_t threads, bool beside, std::mutex& readLock,
                                     COutputHandoff& handoff, HRESULT* started)>;
  // What decoding `folder` allocates besides its output blocks (FolderMemory).
  using MemoryFn = std::function<uint64_t(uint32_t folder)>;

  // `order`: the folders in the order the writer takes them. With one thread each
  // decodes in its turn on the caller's thread. With T, the writer's folder and
  // up to T - 1 after it decode at once, each offering its methods T divided by
  // the folders decoding (at least 1); a folder ahead of the writer's starts only
  // when its decoder's memory fits in `budget` beside the rest, and waits when its
  // blocks are full. Host callbacks: none; StartFn runs on the caller's thread.
  CFoldersAhead(std::vector<uint32_t> order, uint32_t threads, StartFn start, MemoryFn memory,
                MemoryBudget& budget = ProcessMemoryBudget());
  ~CFoldersAhead() { Cancel(); }
  CFoldersAhead(const CFoldersAhead&) = delete;
  CFoldersAhead& operator=(const CFoldersAhead&) = delete;

  // Starts the first folders: the writer's first, and those after it that fit.
  void StartAhead() { Fill(); }

  // The writer's next folder is `folder`: its handoff, started ahead or, when it is
  // not the one next in order (those ahead are then dropped), now. null when it
  // cannot be decoded; else *started is its Start's status. Starts more folders
  // ahead. The handoff stays the caller's until the next call or Cancel.
  COutputHandoff* Take(uint32_t folder, HRESULT* started);

  // Stops every decoder at its next block and waits for them all.
  void Cancel();

 private:
  struct Entry {
    uint32_t folder = 0;
    std::unique_ptr<COutputHandoff> handoff;
    bool valid = false;
    HRESULT started = E_FAIL;
  };

  // Starts folders in order while fewer than window_ decode and, for those ahead
  // of the writer's, their memory fits.
  void Fill();

  std::mutex readLock_;  // declared first: every decoder is joined before it goes
  std::vector<uint32_t> order_;
  StartFn start_;
  MemoryFn memory_;
  MemoryBudget& budget_;
  bool beside_;
  uint32_t window_;       // folders decoding at once, the writer's included
  uint32_t innerThreads_;  // offered to each folder's methods
  size_t next_ = 0;        // order_[next_] is the next folder to start
  std::unique_ptr<COutputHandoff> current_;  // the writer's
  std::deque<Entry> ahead_;                  // started, the writer's next first
};
