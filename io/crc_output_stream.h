// CCrcOutputStream: the stage that folds every byte its inner stream accepts into a
// running CRC-32.
#pragma once
#include <cstdint>

#include "base/interfaces.h"
#include "codec/crc32.h"

class CCrcOutputStream final : public CRefCounted<IOutputStream> {
 public:
  CCrcOutputStream() = default;
  // Public: the folder file writer holds its stage by value, and nobody counts
  // references on it.
  ~CCrcOutputStream() override = default;

  // Answers IUnknown only.
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;

  // Passes the bytes on and folds the ones accepted into the register. Without an
  // inner stream every byte counts as accepted. Returns the inner stream's status.
  HRESULT Write(const void* data, uint32_t size, uint32_t* processedSize) override;

  // Takes a counted reference to `stream` (or none) and drops the one held before.
  void SetStream(IOutputStream* stream) { stream_ = stream; }
  void InitCrc() { crc_ = kCrc32Init; }
  // The final CRC-32 of the bytes accepted since InitCrc.
  uint32_t GetCrc() const { return crc_ ^ 0xFFFFFFFFu; }

 private:
  CRef<IOutputStream> stream_;
  uint32_t crc_ = kCrc32Init;  // raw register
};
