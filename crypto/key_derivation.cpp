// The AES method's key derivation. The repeated feed is laid out in a buffer of
// many repetitions whose length is a multiple of the SHA-256 block where the step
// length allows; each pass only rewrites the counters, and whole blocks go to the
// block routine without being copied.
#include <cstring>

#include "crypto/key_record.h"
#include "crypto/sha256.h"

namespace {

// Target size of the feed buffer: large enough to make per-pass costs vanish,
// small enough to stay in the first-level cache.
constexpr size_t kFeedBytes = 8192;
constexpr size_t kCounterSize = 8;

size_t Gcd(size_t a, size_t b) {
  while (b) {
    const size_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

// Repetitions per buffer: a multiple of those that fill whole blocks, when such a
// group fits the target; otherwise as many as fit (at least one). Divides rather
// than multiplies, so a huge password cannot overflow the sizes on 32 bits; the
// buffer is then at most max(kFeedBytes, stepSize) bytes.
size_t StepsPerFeed(size_t stepSize) {
  const size_t blockSteps = kSha256BlockSize / Gcd(stepSize, kSha256BlockSize);
  const size_t groups = kFeedBytes / stepSize / blockSteps;
  if (groups) return groups * blockSteps;
  return stepSize < kFeedBytes ? kFeedBytes / stepSize : 1;
}

}  // namespace

bool SameKeyParameters(const KeyRecord& a, const KeyRecord& b) {
  return a.cyclesPower == b.cyclesPower && a.saltSize == b.saltSize &&
         std::memcmp(a.salt, b.salt, a.saltSize) == 0 && a.password == b.password;
}

void DeriveKey(KeyRecord& record, Sha256BlocksFn blocks) {
  const size_t prefixSize = record.saltSize + record.password.Size();
  const size_t stepSize = prefixSize + kCounterSize;
  const uint64_t totalSteps = uint64_t{1} << record.cyclesPower;
  size_t feedSteps = StepsPerFeed(stepSize);
  if (feedSteps > totalSteps) feedSteps = static_cast<size_t>(totalSteps);

  CByteBuffer feed;
  feed.Allocate(feedSteps * stepSize);
  for (size_t i = 0; i < feedSteps; ++i) {
    uint8_t* step = feed.Data() + i * stepSize;
    std::memcpy(step, record.salt, record.saltSize);
    if (record.password.Size())
      std::memcpy(step + record.saltSize, record.password.Data(), record.password.Size());
  }

  CSha256 sha(blocks);
  for (uint64_t done = 0; done < totalSteps;) {
    const uint64_t left = totalSteps - done;
    const size_t now = left < feedSteps ? static_cast<size_t>(left) : feedSteps;
    uint8_t* counter = feed.Data() + prefixSize;
    for (size_t i = 0; i < now; ++i, counter += stepSize) {
      const uint64_t c = done + i;
      for (size_t b = 0; b < kCounterSize; ++b) counter[b] = static_cast<uint8_t>(c >> (8 * b));
    }
    sha.Update(feed.Data(), now * stepSize);
    done += now;
  }
  sha.Final(record.key);
}
