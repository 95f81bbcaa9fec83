// The shared memory budget: a held count raised only while it stays within the
// limit, so that concurrent reservations never overshoot it together.
#include "base/memory_budget.h"

bool MemoryBudget::TryReserve(uint64_t bytes) {
  uint64_t held = held_.load(std::memory_order_relaxed);
  do {
    if (bytes > limit_ || held > limit_ - bytes) return false;
  } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
  const uint64_t now = held + bytes;
  uint64_t peak = peak_.load(std::memory_order_relaxed);
  while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return true;
}

void MemoryBudget::Release(uint64_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

MemoryBudget& ProcessMemoryBudget() {
  static MemoryBudget budget(MemoryBudget::kProcessBytes);
  return budget;
}

bool MemoryTicket::Resize(uint64_t bytes) {
  if (bytes > held_) {
    if (!budget_->TryReserve(bytes - held_)) return false;
  } else {
    budget_->Release(held_ - bytes);
  }
  held_ = bytes;
  return true;
}
