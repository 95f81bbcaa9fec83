// CDecodeProgress: passes the folder decoder's progress to the host's
// ReportCompleted and turns the host's "stop" into E_ABORT.
#pragma once
#include "api/host_interfaces.h"
#include "base/exceptions.h"
#include "base/interfaces.h"

class CDecodeProgress final : public CRefCounted<IProgressSink>, public CThrowingNew {
 public:
  // `host` is borrowed and may be null.
  explicit CDecodeProgress(IExtractionProgress* host) : host_(host) {}

  // Answers IUnknown only; otherwise E_NOINTERFACE with *out left as it was.
  HRESULT QueryInterface(const InterfaceId& iid, void** out) override;
  // Reports `unpacked` (the bytes unpacked so far in the current folder) when both
  // it and a host are there; E_ABORT when the host answers true. `packed` is
  // never read.
  HRESULT ReportProgress(const uint64_t* packed, const uint64_t* unpacked) override;

 private:
  ~CDecodeProgress() override = default;

  IExtractionProgress* host_;
};
