// The host's three callback objects, called by their place in the object's table
// of virtual operations (thiscall, as a 32-bit Windows C++ compiler lays them out).
// The library never takes a reference on them and never deletes them.
#pragma once
#include <cstdint>

class IExtractionProgress {
 public:
  // Places 1 to 7 belong to the host and are never called.
  virtual void Reserved1() = 0;
  virtual void Reserved2() = 0;
  virtual void Reserved3() = 0;
  virtual void Reserved4() = 0;
  virtual void Reserved5() = 0;
  virtual void Reserved6() = 0;
  virtual void Reserved7() = 0;
  virtual void SetTotal(uint64_t totalBytes) = 0;
  // true asks the library to stop.
  virtual bool ReportCompleted(uint64_t bytes) = 0;
  virtual bool ShouldStop() = 0;

 protected:
  ~IExtractionProgress() = default;
};

class IDiskSpaceHandler {
 public:
  // 0 stops the extraction; any other value writes the file anyway.
  virtual int32_t OnLowDiskSpace(const wchar_t* folder, uint64_t bytesNeeded) = 0;

 protected:
  ~IDiskSpaceHandler() = default;
};

class IArchiveReadObserver {
 public:
  virtual void OnRead(const void* data, uint32_t count) = 0;
  virtual void OnSeek(uint32_t newPositionLow) = 0;
  virtual void OnStart() = 0;

 protected:
  ~IArchiveReadObserver() = default;
};
