// The shared memory budget: reservations all or nothing within the limit, from
// many threads at once too, and tickets that give back what they hold.
#include "base/memory_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

TEST(MemoryBudget, ReservesAllOrNothingWithinTheLimit) {
  MemoryBudget budget(100);
  EXPECT_TRUE(budget.TryReserve(60));
  EXPECT_FALSE(budget.TryReserve(41));  // would pass the limit: nothing taken
  EXPECT_EQ(budget.Held(), 60u);
  EXPECT_TRUE(budget.TryReserve(40));
  EXPECT_FALSE(budget.TryReserve(1));
  EXPECT_FALSE(budget.TryReserve(UINT64_MAX));  // no wrap past the limit
  budget.Release(70);
  EXPECT_EQ(budget.Held(), 30u);
  EXPECT_EQ(budget.Peak(), 100u);
  EXPECT_TRUE(budget.TryReserve(0));
  MemoryBudget none(0);
  EXPECT_FALSE(none.TryReserve(1));
}

TEST(MemoryBudget, ThreadsReservingAtOnceNeverPassTheLimit) {
  MemoryBudget budget(1000);
  std::atomic<int> granted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&budget, &granted, t] {
      for (int i = 0; i < 20000; ++i) {
        const uint64_t bytes = 1 + (i * 37 + t * 11) % 300;
        if (!budget.TryReserve(bytes)) continue;
        ++granted;
        budget.Release(bytes);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_GT(granted.load(), 0);
  EXPECT_LE(budget.Peak(), 1000u);
  EXPECT_EQ(budget.Held(), 0u);
}

TEST(MemoryTicket, GrowsWithinTheBudgetShrinksAndGivesBackAll) {
  MemoryBudget budget(100), other(10);  // outlive the tickets
  {
    MemoryTicket a(budget), b(budget);
    EXPECT_TRUE(a.Resize(70));
    EXPECT_FALSE(b.Add(31));  // refused: b keeps what it had
    EXPECT_EQ(b.Held(), 0u);
    EXPECT_TRUE(b.Add(30));
    EXPECT_TRUE(a.Resize(20));  // shrinking always succeeds
    EXPECT_EQ(budget.Held(), 50u);
    EXPECT_TRUE(b.Add(50));
    a.Rebind(other);  // its 20 go back to the first budget
    EXPECT_EQ(budget.Held(), 80u);
    EXPECT_TRUE(a.Add(10));
    EXPECT_EQ(other.Held(), 10u);
  }
  EXPECT_EQ(budget.Held(), 0u);
  EXPECT_EQ(other.Held(), 0u);
}

}  // namespace
