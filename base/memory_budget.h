// MemoryBudget: the bytes that work beside the calling thread may hold at once,
// one budget for the whole process; MemoryTicket: a share of it held by one piece
// of work and given back when that work is done.
#pragma once
#include <atomic>
#include <cstdint>

class MemoryBudget {
 public:
  // Every parallel piece of work of the process together (block windows and
  // buffers, output queued for the writer, input read ahead) holds at most this.
  // A 32-bit host has 2 GiB of address space, often fragmented, shared with the
  // host itself and with what the one-thread path needs (a folder's windows, up
  // to hundreds of MiB): a quarter of it leaves both room. Eight LZMA2 blocks of
  // the usual 4 x 8 MiB dictionary with their windows and packed bytes fit in it.
  static constexpr uint64_t kProcessBytes = uint64_t{512} << 20;

  explicit MemoryBudget(uint64_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Takes `bytes` if they fit beside what is held; all or nothing. Thread-safe.
  bool TryReserve(uint64_t bytes);
  // Gives back bytes taken by TryReserve. Thread-safe.
  void Release(uint64_t bytes);

  uint64_t Limit() const { return limit_; }
  uint64_t Held() const { return held_.load(std::memory_order_relaxed); }
  // The most held at once so far.
  uint64_t Peak() const { return peak_.load(std::memory_order_relaxed); }

 private:
  const uint64_t limit_;
  std::atomic<uint64_t> held_{0};
  std::atomic<uint64_t> peak_{0};
};

// The budget of this process, of kProcessBytes.
MemoryBudget& ProcessMemoryBudget();

// A share of a budget that grows and shrinks with its work's needs and is given
// back whole by the destructor. Used by one thread at a time.
class MemoryTicket {
 public:
  explicit MemoryTicket(MemoryBudget& budget) : budget_(&budget) {}
  ~MemoryTicket() { Resize(0); }
  MemoryTicket(const MemoryTicket&) = delete;
  MemoryTicket& operator=(const MemoryTicket&) = delete;

  // Makes the share `bytes`: a smaller one always, a larger one if the rest fits
  // in the budget (else the share is left as it was and false).
  bool Resize(uint64_t bytes);
  // Grows the share by `bytes`; as Resize.
  bool Add(uint64_t bytes) { return Resize(held_ + bytes); }
  // Gives the share back and takes later ones from `budget`.
  void Rebind(MemoryBudget& budget) {
    Resize(0);
    budget_ = &budget;
  }
  uint64_t Held() const { return held_; }
  MemoryBudget& Budget() const { return *budget_; }

 private:
  MemoryBudget* budget_;
  uint64_t held_ = 0;
};
