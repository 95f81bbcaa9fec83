// The folders of a run decoded ahead of the writer: a window of handoffs in the
// writer's order, refilled each time the writer moves to the next folder.
#include "archive/folders_ahead.h"

#include <algorithm>
#include <new>
#include <utility>

#include "base/exceptions.h"

CFoldersAhead::CFoldersAhead(std::vector<uint32_t> order, uint32_t threads, StartFn start, MemoryFn memory,
                             MemoryBudget& budget)
    : order_(std::move(order)),
      start_(std::move(start)),
      memory_(std::move(memory)),
      budget_(budget),
      beside_(threads >= 2) {
  window_ = static_cast<uint32_t>(std::max<size_t>(1, std::min<size_t>(std::max<uint32_t>(threads, 1), order_.size())));
  innerThreads_ = std::max<uint32_t>(1, threads / window_);
}

void CFoldersAhead::Fill() {
  while (next_ < order_.size() && ahead_.size() + (current_ ? 1 : 0) < window_) {
    // The writer's next folder decodes as it would alone, outside the budget.
    const bool writers = !current_ && ahead_.empty();
    Entry entry;
    entry.folder = order_[next_];
    try {
      entry.handoff.reset(new COutputHandoff(budget_));
      if (!writers && !entry.handoff->HoldForDecoder(memory_(entry.folder))) return;  // tried again later
      entry.valid = start_(entry.folder, innerThreads_, beside_, readLock_, *entry.handoff, &entry.started);
      ahead_.push_back(std::move(entry));
    } catch (const CNewException&) {
      return;  // the writer's folder is started at its turn whatever happens here
    } catch (const std::bad_alloc&) {
      return;
    }
    ++next_;
  }
}

COutputHandoff* CFoldersAhead::Take(uint32_t folder, HRESULT* started) {
  current_.reset();  // the writer is done with the last one
  const auto found =
      std::find_if(ahead_.begin(), ahead_.end(), [folder](const Entry& e) { return e.folder == folder; });
  if (found != ahead_.end()) {
    ahead_.erase(ahead_.begin(), found);  // folders the writer passed over: stopped
  } else {
    ahead_.clear();
    next_ = static_cast<size_t>(std::find(order_.begin(), order_.end(), folder) - order_.begin());
    Fill();
  }
  if (ahead_.empty() || ahead_.front().folder != folder) {
    // Outside the order, or no memory for its handoff: started here, alone.
    Entry entry;
    entry.folder = folder;
    try {
      entry.handoff.reset(new COutputHandoff(budget_));
    } catch (const CNewException&) {
      *started = E_OUTOFMEMORY;
      return nullptr;
    } catch (const std::bad_alloc&) {
      *started = E_OUTOFMEMORY;
      return nullptr;
    }
    entry.valid = start_(folder, innerThreads_, beside_, readLock_, *entry.handoff, &entry.started);
    ahead_.push_front(std::move(entry));
  }
  Entry entry = std::move(ahead_.front());
  ahead_.pop_front();
  current_ = std::move(entry.handoff);
  *started = entry.started;
  Fill();
  return entry.valid ? current_.get() : nullptr;
}

void CFoldersAhead::Cancel() {
  ahead_.clear();
  current_.reset();
}
